#pragma once
// A PDF's document information and outline as readers see them: pdfinfo's title and
// qpdf's outline (its bookmarks, each with the page it goes to).

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace quendravil::testing {

struct PdfBookmark {
  std::string title;
  int page = 0;  // from 1; 0 when it goes to no page
  bool operator==(const PdfBookmark&) const = default;
};

void PrintTo(const PdfBookmark& bookmark, std::ostream* out);

// The outline's entries in order, the nested ones after their parent; none for a
// document without one or a file qpdf cannot read.
std::vector<PdfBookmark> PdfOutline(const std::filesystem::path& pdf);

// A field of pdfinfo's report ("Title", "Creator"); empty when it has none.
std::string PdfInfoField(const std::filesystem::path& pdf, const std::string& field);

}  // namespace quendravil::testing
