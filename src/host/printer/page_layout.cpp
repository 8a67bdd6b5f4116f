// The head's movements over continuous forms; see page_layout.h for the byte table.

#include "host/printer/page_layout.h"

#include <algorithm>
#include <utility>

#include "console/control_bytes.h"
#include "host/base/cp437.h"

namespace quendravil::host {

using console::kBackspace;
using console::kCarriageReturn;
using console::kFirstPrinting;
using console::kFormFeed;
using console::kLineFeed;
using console::kTab;

bool IsBlankGlyph(std::uint8_t code) { return Cp437Glyph(code) == U' ' || Cp437Glyph(code) == U'\u00A0'; }

bool PrintedPage::ShowsAGlyph() const {
  return std::any_of(glyphs.begin(), glyphs.end(), [](const PlacedGlyph& glyph) { return !IsBlankGlyph(glyph.code); });
}

PageLayout::PageLayout(PageSink on_page, TrailingBlanks blanks) : on_page_(std::move(on_page)), blanks_(blanks) {}

void PageLayout::Feed(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) {
    if (byte >= kFirstPrinting) {
      if (column_ >= kColumns) {
        column_ = 0;
        NextLine();
      }
      page_.glyphs.push_back({column_ + 1, line_ + 1, byte});
      showed_a_glyph_ = showed_a_glyph_ || !IsBlankGlyph(byte);
      ++column_;
      continue;
    }
    switch (byte) {
      case kCarriageReturn:
        column_ = 0;
        break;
      case kLineFeed:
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
        column_ = std::max(0, std::min(column_, kColumns) - 1);
        break;
      default:
        break;
    }
  }
}

void PageLayout::Finish() {
  if (!page_.glyphs.empty()) HandOn(page_);
  page_.glyphs.clear();
  line_ = 0;
  column_ = 0;
  held_blanks_ = 0;
}

void PageLayout::NextLine() {
  if (++line_ >= kLines) NextPage();
}

void PageLayout::NextPage() {
  HandOn(page_);
  page_.glyphs.clear();
  line_ = 0;
}

void PageLayout::HandOn(const PrintedPage& page) {
  if (blanks_ == TrailingBlanks::Fed) {
    on_page_(page);
    return;
  }
  if (!page.ShowsAGlyph()) {
    ++held_blanks_;
    return;
  }
  for (; held_blanks_ > 0; --held_blanks_) on_page_(PrintedPage{});
  on_page_(page);
}

std::vector<PrintedPage> LayOutPages(std::span<const std::uint8_t> bytes, PageLayout::TrailingBlanks blanks) {
  std::vector<PrintedPage> pages;
  PageLayout layout([&pages](const PrintedPage& page) { pages.push_back(page); }, blanks);
  layout.Feed(bytes);
  layout.Finish();
  return pages;
}

}  // namespace quendravil::host
