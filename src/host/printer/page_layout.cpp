// The head's movements over continuous forms, and the codes that change how it
// strikes; see page_layout.h for the byte table.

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

namespace {

// ESC W and ESC - take 1 and 0 either as those values or as the digits.
bool IsOn(std::uint8_t parameter) { return parameter == 1 || parameter == '1'; }
bool IsOff(std::uint8_t parameter) { return parameter == 0 || parameter == '0'; }

bool Shows(const PlacedGlyph& glyph) { return glyph.underline || !IsBlankGlyph(glyph.code); }

}  // namespace

bool IsBlankGlyph(std::uint8_t code) { return Cp437Glyph(code) == U' ' || Cp437Glyph(code) == U'\u00A0'; }

bool PrintedPage::ShowsAGlyph() const { return std::any_of(glyphs.begin(), glyphs.end(), Shows); }

std::vector<UnderlineStretch> UnderlineStretches(std::span<const PlacedGlyph> glyphs) {
  std::vector<UnderlineStretch> stretches;
  for (const PlacedGlyph& placed : glyphs) {
    if (!placed.underline) continue;
    if (!stretches.empty()) {
      UnderlineStretch& open = stretches.back();
      if (placed.top == open.top && placed.left <= open.to && placed.left + placed.width >= open.from) {
        open.from = std::min(open.from, placed.left);
        open.to = std::max(open.to, placed.left + placed.width);
        continue;
      }
    }
    stretches.push_back({placed.top, placed.left, placed.left + placed.width});
  }
  return stretches;
}

PageLayout::PageLayout(PageSink on_page, TrailingBlanks blanks) : on_page_(std::move(on_page)), blanks_(blanks) {}

void PageLayout::Feed(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) {
    // A printing byte outside a code is a glyph, whatever the reader's tables say;
    // struck at once, it skips the reader's look through its controls (measured: the
    // reader was a fifth of a PDF's cost a line).
    if (byte >= kFirstPrinting && !reader_.InCode()) {
      Strike(byte);
    } else {
      Take(reader_.Take(byte));
    }
  }
}

void PageLayout::Take(const EscpEvent& event) {
  switch (event.kind) {
    case EscpEvent::Kind::Nothing:
      break;
    case EscpEvent::Kind::Byte:
      if (event.byte >= kFirstPrinting) {
        Strike(event.byte);
      } else {
        Move(event.byte);
      }
      break;
    case EscpEvent::Kind::Command:
      Obey(event.command, event.parameter);
      break;
    case EscpEvent::Kind::Blank:
      // The image's columns pass under the head and strike nothing; what would fall
      // past the margin is lost, as the printer drops it.
      x_ = std::min(kLineWidth, x_ + event.dots * kUnitsPerInch / event.dots_per_inch);
      break;
  }
}

void PageLayout::Strike(std::uint8_t code) {
  const int width = Advance();
  if (x_ + width > kLineWidth) {
    x_ = 0;
    NextLine();
  }
  const PlacedGlyph glyph{
      x_, y_, width, code, settings_.bold || settings_.double_strike, settings_.italic, settings_.underline};
  page_.glyphs.push_back(glyph);
  showed_a_glyph_ = showed_a_glyph_ || Shows(glyph);
  x_ += width;
}

void PageLayout::Move(std::uint8_t control) {
  switch (control) {
    case kCarriageReturn:
      x_ = 0;
      break;
    case kLineFeed:
      NextLine();
      break;
    case kFormFeed:
      NextPage();
      x_ = 0;
      break;
    case kTab: {
      // A tab never moves the head past the margin: the glyph after it does that.
      const int stop = kTabStop * CharacterWidth();
      x_ = std::min(kLineWidth, (x_ / stop + 1) * stop);
      break;
    }
    case kBackspace:
      x_ = std::max(0, std::min(x_, kLineWidth) - Advance());
      break;
    default:
      break;
  }
}

void PageLayout::Obey(EscpCommand command, std::uint8_t parameter) {
  Settings& s = settings_;
  switch (command) {
    case EscpCommand::Ignored:
      break;
    case EscpCommand::Reset: {
      // The form's length returns to 11 in from the top of the form the head is on;
      // a head already below that is on the next form.
      const int form_height = s.form_height;
      s = Settings{};
      if (y_ >= s.form_height) {
        s.form_height = form_height;
        NextPage();
        s.form_height = Settings{}.form_height;
      }
      break;
    }
    case EscpCommand::BoldOn:
      s.bold = true;
      break;
    case EscpCommand::BoldOff:
      s.bold = false;
      break;
    case EscpCommand::DoubleStrikeOn:
      s.double_strike = true;
      break;
    case EscpCommand::DoubleStrikeOff:
      s.double_strike = false;
      break;
    case EscpCommand::ItalicOn:
      s.italic = true;
      break;
    case EscpCommand::ItalicOff:
      s.italic = false;
      break;
    case EscpCommand::Underline:
      if (IsOn(parameter)) s.underline = true;
      if (IsOff(parameter)) s.underline = false;
      break;
    case EscpCommand::Pitch10:
      s.pitch_cpi = 10;
      break;
    case EscpCommand::Pitch12:
      s.pitch_cpi = 12;
      break;
    case EscpCommand::Pitch15:
      s.pitch_cpi = 15;
      break;
    case EscpCommand::CondensedOn:
      s.condensed = true;
      break;
    case EscpCommand::CondensedOff:
      s.condensed = false;
      break;
    case EscpCommand::DoubleWidthLineOn:
      s.double_width_line = true;
      break;
    case EscpCommand::DoubleWidthLineOff:
      s.double_width_line = false;
      break;
    case EscpCommand::DoubleWidth:
      if (IsOn(parameter)) s.double_width = true;
      // ESC W 0 ends the double width of SO too.
      if (IsOff(parameter)) s.double_width = s.double_width_line = false;
      break;
    case EscpCommand::MasterSelect:
      s.pitch_cpi = (parameter & 0x01) != 0 ? 12 : 10;
      s.condensed = (parameter & 0x04) != 0;
      s.bold = (parameter & 0x08) != 0;
      s.double_strike = (parameter & 0x10) != 0;
      s.double_width = (parameter & 0x20) != 0;
      s.italic = (parameter & 0x40) != 0;
      s.underline = (parameter & 0x80) != 0;
      break;
    case EscpCommand::SpacingEighth:
      s.line_spacing = kUnitsPerInch / 8;
      break;
    case EscpCommand::SpacingSevenSeventySeconds:
      s.line_spacing = 7 * kUnitsPerInch / 72;
      break;
    case EscpCommand::SpacingSixth:
      s.line_spacing = kUnitsPerInch / 6;
      break;
    case EscpCommand::SpacingN216:
      s.line_spacing = parameter * kUnitsPerInch / 216;
      break;
    case EscpCommand::SpacingN72:
      s.line_spacing = parameter * kUnitsPerInch / 72;
      break;
    case EscpCommand::SpacingN360:
      s.line_spacing = parameter * kUnitsPerInch / 360;
      break;
    case EscpCommand::FormLength:
      SetFormLength(parameter);
      break;
    case EscpCommand::FeedN216:
      FeedPaper(parameter * kUnitsPerInch / 216);
      break;
  }
}

void PageLayout::SetFormLength(std::uint8_t lines) {
  // The printer's range; it ignores the code outside it, and at a spacing of 0.
  if (lines < 1 || lines > 127 || settings_.line_spacing == 0) return;
  if (y_ > 0) {
    // The head's line becomes the new form's top. What was struck above it is a form
    // cut short there, a sheet of its own if anything on it shows; a blank stretch of
    // paper above the new top is no sheet at all.
    PrintedPage above;
    above.height = y_;
    std::vector<PlacedGlyph> below;
    for (PlacedGlyph glyph : page_.glyphs) {
      if (glyph.top < y_) {
        above.glyphs.push_back(glyph);
      } else {
        glyph.top -= y_;
        below.push_back(glyph);
      }
    }
    if (above.ShowsAGlyph()) HandOn(above);
    page_.glyphs = std::move(below);
    y_ = 0;
  }
  settings_.form_height = lines * settings_.line_spacing;
}

int PageLayout::CharacterWidth() const {
  switch (settings_.pitch_cpi) {
    case 12:
      return settings_.condensed ? kUnitsPerInch / 20 : kUnitsPerInch / 12;
    case 15:
      // The printer has no condensed 15 cpi.
      return kUnitsPerInch / 15;
    default:
      return settings_.condensed ? kUnitsPerInch * 7 / 120 : kUnitsPerInch / 10;  // 17.14 cpi
  }
}

int PageLayout::Advance() const {
  const bool doubled = settings_.double_width || settings_.double_width_line;
  return doubled ? 2 * CharacterWidth() : CharacterWidth();
}

void PageLayout::FeedPaper(int distance) {
  y_ += distance;
  if (y_ >= settings_.form_height) NextPage();
}

void PageLayout::NextLine() {
  settings_.double_width_line = false;
  FeedPaper(settings_.line_spacing);
}

void PageLayout::NextPage() {
  settings_.double_width_line = false;
  page_.height = settings_.form_height;
  HandOn(page_);
  page_.glyphs.clear();
  y_ = 0;
}

void PageLayout::StartFile() {
  reader_.Reset();
  Obey(EscpCommand::Reset, 0);
}

void PageLayout::Finish() {
  page_.height = settings_.form_height;
  if (!page_.glyphs.empty()) HandOn(page_);
  page_.glyphs.clear();
  y_ = 0;
  x_ = 0;
  held_blanks_.clear();
}

void PageLayout::HandOn(const PrintedPage& page) {
  if (blanks_ == TrailingBlanks::Fed) {
    on_page_(page);
    return;
  }
  if (!page.ShowsAGlyph()) {
    held_blanks_.push_back(page.height);
    return;
  }
  for (const int height : held_blanks_) on_page_(PrintedPage{{}, height});
  held_blanks_.clear();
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
