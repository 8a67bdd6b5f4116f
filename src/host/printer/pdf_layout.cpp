// The head's movements over continuous forms; see pdf_layout.h for the byte table.

#include "host/printer/pdf_layout.h"

#include <algorithm>
#include <utility>

#include "console/control_bytes.h"

namespace quendravil::host {

using console::kBackspace;
using console::kCarriageReturn;
using console::kFirstPrinting;
using console::kFormFeed;
using console::kLineFeed;
using console::kTab;

PdfLayout::PdfLayout(PageSink on_page) : on_page_(std::move(on_page)) {}

void PdfLayout::Feed(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) {
    if (byte >= kFirstPrinting) {
      // The wrap waits for the next printing byte: a glyph in the last column leaves column_ at
      // kColumns, so a carriage return and line feed after a full line advance one line, not two.
      if (column_ >= kColumns) {
        column_ = 0;
        NextLine();
      }
      page_.glyphs.push_back({column_ + 1, line_ + 1, byte});
      ++column_;
      continue;
    }
    switch (byte) {
      case kCarriageReturn:
        column_ = 0;
        break;
      case kLineFeed:
        // The column is kept, so text after a bare line feed continues below where it stopped.
        NextLine();
        break;
      case kFormFeed:
        NextPage();
        column_ = 0;
        break;
      case kTab:
        // A tab never moves the head past the margin: the glyph after it does that.
        column_ = std::min(kColumns, (column_ / kTabStop + 1) * kTabStop);
        break;
      case kBackspace:
        // From kColumns, just after a full line, this lands on the last column, and at column 0 it
        // stays there.
        column_ = std::max(0, std::min(column_, kColumns) - 1);
        break;
      default:
        break;
    }
  }
}

void PdfLayout::Finish() {
  // A page without glyphs is dropped here, so input ending in a form feed gives no extra blank
  // sheet.
  if (!page_.glyphs.empty()) on_page_(page_);
  page_.glyphs.clear();
  line_ = 0;
  column_ = 0;
}

void PdfLayout::NextLine() {
  if (++line_ >= kLines) NextPage();
}

void PdfLayout::NextPage() {
  // Blank pages go out too. The page is cleared once the sink returns, so a sink that keeps it
  // must copy it.
  on_page_(page_);
  page_.glyphs.clear();
  line_ = 0;
}

std::vector<PrintedPage> LayOutPages(std::span<const std::uint8_t> bytes) {
  std::vector<PrintedPage> pages;
  PdfLayout layout([&pages](const PrintedPage& page) { pages.push_back(page); });
  layout.Feed(bytes);
  layout.Finish();
  return pages;
}

}  // namespace quendravil::host
