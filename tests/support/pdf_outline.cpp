// pdfinfo and qpdf run on the document and their reports read.

#include "support/pdf_outline.h"

#include <regex>

#include "support/cups_server.h"

namespace quendravil::testing {

void PrintTo(const PdfBookmark& bookmark, std::ostream* out) { *out << bookmark.title << " -> " << bookmark.page; }

std::vector<PdfBookmark> PdfOutline(const std::filesystem::path& pdf) {
  const CommandResult json = RunCommand({"qpdf", "--json", "--json-key=outlines", pdf.string()});
  std::vector<PdfBookmark> bookmarks;
  if (json.exit_status != 0) return bookmarks;
  // qpdf writes each entry's keys in order: "destpageposfrom1" comes before "title",
  // and the "kids" between them are empty in an outline of one level.
  static const std::regex kEntry(R"re("destpageposfrom1": *(null|[0-9]+)[^}]*?"title": *"((?:[^"\\]|\\.)*)")re");
  for (auto at = std::sregex_iterator(json.output.begin(), json.output.end(), kEntry); at != std::sregex_iterator();
       ++at) {
    const std::string page = (*at)[1];
    bookmarks.push_back({(*at)[2], page == "null" ? 0 : std::stoi(page)});
  }
  return bookmarks;
}

std::string PdfInfoField(const std::filesystem::path& pdf, const std::string& field) {
  const CommandResult info = RunCommand({"pdfinfo", pdf.string()});
  const std::regex line("(^|\n)" + field + ": +([^\n]*)");
  std::smatch found;
  return std::regex_search(info.output, found, line) ? std::string(found[2]) : std::string();
}

}  // namespace quendravil::testing
