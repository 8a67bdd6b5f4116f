// The TextScreen keeps the PC's video memory (the ScreenImage) and the print state
// around it: current colours, cursor and TextWindow. Every operation leaves the cells
// as the PC's would be and tells the display: Changed() after each operation,
// Scrolled(top, bottom) right after a scroll's rows have moved. The rules for the
// pending column 81, scrolling, the error report's teletype and redirected output are
// in docs/screen.md.

#include "console/text_screen.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>

#include "console/byte_scan.h"
#include "console/number_format.h"

namespace quendravil::console {
namespace {

constexpr int kLastRow = ScreenImage::kRows;
constexpr int kStreamColumns = 80;
constexpr std::uint8_t kBlank = 0x20;
constexpr int kKeyLabelFields = 10;
constexpr int kKeyLabelWidth = 8;

// Codes 7, 9, 10-13 and 28-31 act; every other code is shown as its glyph.
constexpr std::uint32_t kControlCodes = (1u << 7) | (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12) | (1u << 13) |
                                        (1u << 28) | (1u << 29) | (1u << 30) | (1u << 31);

constexpr bool IsControl(std::uint8_t code) { return code < 32 && ((kControlCodes >> code) & 1u) != 0; }

constexpr bool IsNewLine(std::uint8_t code) { return code == 10 || code == 13; }

// The glyphs [from, to) in `attribute` into the cells from `cell` on; returns the
// cell after the last. A print run puts every byte it prints through here, so sixteen
// glyphs are interleaved with sixteen copies of the attribute at a time (one unpack
// each of eight cells on x86-64's SSE2), and on a little-endian machine four glyphs
// are then spread into four cells at a time: each byte moves to the low half of its
// own 16-bit lane, and the attribute fills the high ones.
Cell* PutGlyphs(const std::uint8_t* from, const std::uint8_t* to, std::uint8_t attribute, Cell* cell) {
  static_assert(sizeof(Cell) == 2 && offsetof(Cell, character) == 0, "a cell is its character, then its attribute");
#if defined(__GNUC__)
  const ByteVector16 attribute_lanes = ByteVector16{} + attribute;
  for (; to - from >= 16; from += 16, cell += 16) {
    ByteVector16 glyphs;
    std::memcpy(&glyphs, from, sizeof glyphs);
    const ByteVector16 first =
        __builtin_shufflevector(glyphs, attribute_lanes, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const ByteVector16 second =
        __builtin_shufflevector(glyphs, attribute_lanes, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    std::memcpy(static_cast<void*>(cell), &first, sizeof first);  // Cell is trivially copyable
    std::memcpy(static_cast<void*>(cell + 8), &second, sizeof second);
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t attributes = std::uint64_t{attribute} * 0x0100010001000100u;
    for (; to - from >= 4; from += 4, cell += 4) {
      std::uint32_t glyphs = 0;
      std::memcpy(&glyphs, from, sizeof glyphs);
      std::uint64_t lanes = glyphs;
      lanes = (lanes | (lanes << 16)) & 0x0000FFFF0000FFFFu;
      lanes = (lanes | (lanes << 8)) & 0x00FF00FF00FF00FFu;
      lanes |= attributes;
      std::memcpy(static_cast<void*>(cell), &lanes, sizeof lanes);  // Cell is trivially copyable
    }
  }
  for (; from != to; ++from) *cell++ = Cell{*from, attribute};
  return cell;
}

std::uint8_t BuildAttribute(int foreground, int background) {
  const int blink = foreground >= 16 ? 0x80 : 0;
  return static_cast<std::uint8_t>(blink | ((background % 8) << 4) | (foreground % 16));
}

}  // namespace

TextScreen::TextScreen(Display& display, ScreenOptions options) : display_(display), options_(std::move(options)) {
  assert(options_.columns == 80 || options_.columns == 40);
  image_.columns = options_.columns;
  display_.Attach(image_);
}

// ---- The six drawing operations -------------------------------------------------

void TextScreen::ClearWindow() {
  teletype_continues_ = false;
  for (int row = window_top_; row <= window_bottom_; ++row) FillRow(row, attribute_);
  if (key_labels_shown_) {
    DrawKeyLabels();
  } else {
    FillRow(kLastRow, attribute_);
  }
  image_.cursor_row = window_top_;
  image_.cursor_column = 1;
  display_.Changed();
}

void TextScreen::SetCursor(int row, int column, Where where) {
  CheckCursor(row, column, where);
  teletype_continues_ = false;
  image_.cursor_row = row;
  image_.cursor_column = column;
  display_.Changed();
}

void TextScreen::SetColours(int foreground, Where where) {
  if (foreground < 0 || foreground > 31) throw RunTimeError(error::kIllegalFunctionCall, where);
  foreground_ = foreground;
  attribute_ = BuildAttribute(foreground_, background_);
}

void TextScreen::SetColours(int foreground, int background, int border, Where where) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15 || border < 0 || border > 15) {
    throw RunTimeError(error::kIllegalFunctionCall, where);
  }
  // A monochrome display has no background colours, only reverse video (black on
  // light grey); any other background is stored as black.
  const bool reverse_video = foreground % 8 == 0 && background % 8 == 7;
  foreground_ = foreground;
  background_ = options_.monochrome && !reverse_video ? 0 : background;
  border_ = border;  // a terminal has no border to show; kept for the record only
  attribute_ = BuildAttribute(foreground_, background_);
}

void TextScreen::SetTextWindow(int top_row, int bottom_row, Where where) {
  const int lowest_bottom = key_labels_shown_ ? kLastRow - 1 : kLastRow;
  if (top_row < 1 || top_row > bottom_row || bottom_row > lowest_bottom) {
    throw RunTimeError(error::kIllegalFunctionCall, where);
  }
  if (Redirected()) return;
  teletype_continues_ = false;
  window_top_ = top_row;
  window_bottom_ = bottom_row;
  image_.cursor_row = top_row;
  image_.cursor_column = 1;
  display_.Changed();
}

void TextScreen::PrintText(std::string_view text, bool line_end) { PrintItem(text, line_end); }

void TextScreen::PrintNumber(float value) { PrintItem(NumberItem(value), false); }

// ---- Line entry -----------------------------------------------------------------

void TextScreen::PlaceCursor(int row, int column) {
  assert(row >= 1 && row <= kLastRow && column >= 1 && column <= PendingColumn());
  teletype_continues_ = false;
  image_.cursor_row = row;
  image_.cursor_column = column;
  display_.Changed();
}

void TextScreen::PutGlyph(std::uint8_t character) {
  teletype_continues_ = false;
  ShowGlyph(character);
  display_.Changed();
}

void TextScreen::NewLine() {
  AdvanceLine();
  display_.Changed();
}

// The new line of printing. Printing an item tells the display once, at its end:
// on a fast print run that is one look at the display's clock per line.
void TextScreen::AdvanceLine() {
  teletype_continues_ = false;
  image_.cursor_column = 1;
  if (image_.cursor_row == window_bottom_ || image_.cursor_row == kLastRow) {
    ScrollWindow();
    image_.cursor_row = window_bottom_;
  } else {
    ++image_.cursor_row;
  }
}

void TextScreen::ShowCursor(CursorShape shape) {
  image_.cursor_visible = true;
  image_.cursor_shape = shape;
  display_.Changed();
}

void TextScreen::HideCursor() {
  image_.cursor_visible = false;
  display_.Changed();
}

void TextScreen::RingBell() {
  display_.Changed();  // what was printed before the bell is due on the display first
  if (options_.ring_bell) {
    options_.ring_bell();
  } else {
    display_.Bell();
  }
}

// ---- Key-label row --------------------------------------------------------------

void TextScreen::ShowKeyLabels(bool shown) {
  if (shown == key_labels_shown_) return;
  key_labels_shown_ = shown;
  if (shown) {
    DrawKeyLabels();
  } else {
    FillRow(kLastRow, attribute_);
  }
  display_.Changed();
}

// Ten fields of eight columns, field k showing k at its left; the function keys
// carry no texts. A 40-column display has room for the first five.
void TextScreen::DrawKeyLabels() {
  FillRow(kLastRow, attribute_);
  for (int field = 1; field <= kKeyLabelFields; ++field) {
    const int column = (field - 1) * kKeyLabelWidth + 1;
    if (column > image_.columns) break;
    if (field >= 10) image_.At(kLastRow, column).character = static_cast<std::uint8_t>('0' + field / 10);
    image_.At(kLastRow, field >= 10 ? column + 1 : column).character = static_cast<std::uint8_t>('0' + field % 10);
  }
}

// ---- Console text ---------------------------------------------------------------

void TextScreen::WriteConsoleText(std::string_view text) {
  if (Redirected()) {
    options_.redirected_output->Write(text.data(), text.size());
    for (char byte : text) StreamCount(static_cast<std::uint8_t>(byte));
    return;
  }
  if (!teletype_continues_) {
    teletype_row_ = image_.cursor_row;
    teletype_column_ = image_.cursor_column;
  }
  for (char byte : text) {
    if (byte == '\r') {
      teletype_column_ = 1;
    } else if (byte == '\n') {
      TeletypeLineFeed();
    } else {
      if (teletype_column_ > image_.columns) {  // started at the pending column
        teletype_column_ = 1;
        TeletypeLineFeed();
      }
      image_.At(teletype_row_, teletype_column_).character = static_cast<std::uint8_t>(byte);
      if (++teletype_column_ > image_.columns) {
        teletype_column_ = 1;
        TeletypeLineFeed();
      }
    }
  }
  image_.cursor_column = teletype_column_;
  teletype_continues_ = true;
  display_.Changed();
}

// One row down; on row 25 the whole screen moves up, whatever the window.
void TextScreen::TeletypeLineFeed() {
  if (image_.cursor_row < window_bottom_) ++image_.cursor_row;
  if (teletype_row_ < kLastRow) {
    ++teletype_row_;
    return;
  }
  const std::uint8_t attribute = image_.At(kLastRow, std::min(teletype_column_, image_.columns)).attribute;
  image_.RotateRowsUp(1, kLastRow);
  FillRow(kLastRow, attribute);
  display_.Scrolled(1, kLastRow);
  display_.Changed();
}

// ---- Printing -------------------------------------------------------------------

void TextScreen::PrintItem(std::string_view item, bool line_end) {
  if (Redirected()) {
    StreamItem(item, line_end);
    return;
  }
  teletype_continues_ = false;
  ApplyFitRule(item.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(item.data());
  std::size_t next = 0;
  while (next < item.size()) {
    if (IsControl(bytes[next])) {
      DoControl(bytes[next++]);
      continue;
    }
    // A run of glyphs goes into the row's cells in one pass, up to the row's end.
    if (image_.cursor_column > image_.columns) AdvanceLine();
    Cell* cell = &image_.At(image_.cursor_row, image_.cursor_column);
    const std::size_t room = static_cast<std::size_t>(PendingColumn() - image_.cursor_column);
    const std::size_t limit = std::min(item.size(), next + room);
    const std::size_t start = next;
    while (next < limit) {
      const auto run_end = static_cast<std::size_t>(FirstBelowSpace(bytes + next, bytes + limit) - bytes);
      cell = PutGlyphs(bytes + next, bytes + run_end, attribute_, cell);
      next = run_end;
      // A code below 0x20 that is no control is a glyph like any other.
      if (next == limit || IsControl(bytes[next])) break;
      *cell++ = Cell{bytes[next++], attribute_};
    }
    image_.cursor_column += static_cast<int>(next - start);
  }
  if (line_end) AdvanceLine();
  display_.Changed();
}

// An item that does not fit into the rest of the row starts on a new row, unless
// it starts in column 1 anyway; a longer item then wraps as it is printed.
void TextScreen::ApplyFitRule(std::size_t length) {
  const auto left = static_cast<std::size_t>(PendingColumn() - image_.cursor_column);
  if (length > left && image_.cursor_column != 1) AdvanceLine();
}

void TextScreen::ShowGlyph(std::uint8_t character) {
  if (image_.cursor_column > image_.columns) AdvanceLine();
  image_.At(image_.cursor_row, image_.cursor_column) = Cell{character, attribute_};
  ++image_.cursor_column;
}

void TextScreen::DoControl(std::uint8_t code) {
  const int row = image_.cursor_row;
  int& column = image_.cursor_column;
  const bool inside = row >= window_top_ && row <= window_bottom_;
  switch (code) {
    case 7:
      RingBell();
      break;
    case 9:  // the stops 9, 17, ..., 73 and the pending column 81 (41) are all 1 modulo 8
      do {
        ShowGlyph(kBlank);
      } while (column % 8 != 1);
      break;
    case 10:
    case 13:
      AdvanceLine();
      break;
    case 11:
      image_.cursor_row = window_top_;
      column = 1;
      break;
    case 12:
      ClearWindow();
      break;
    case 28:
      if (column < image_.columns) {
        ++column;
      } else if (inside && row < window_bottom_) {
        image_.cursor_row = row + 1;
        column = 1;
      }
      break;
    case 29:
      if (column > 1) {
        column = std::min(column, image_.columns + 1) - 1;
      } else if (inside && row > window_top_) {
        image_.cursor_row = row - 1;
        column = image_.columns;
      }
      break;
    case 30:
      if (inside && row > window_top_) image_.cursor_row = row - 1;
      break;
    case 31:
      if (inside && row < window_bottom_) image_.cursor_row = row + 1;
      break;
    default:
      assert(false && "not a control code");
  }
}

// Rows top+1..bottom move up one, the top row's content is lost, the bottom row is
// blanked in the current attribute. The rows are renamed, not copied: a scroll costs
// the same for a window of any height.
void TextScreen::ScrollWindow() {
  image_.RotateRowsUp(window_top_, window_bottom_);
  FillRow(window_bottom_, attribute_);
  ++scroll_count_;
  display_.Scrolled(window_top_, window_bottom_);
}

// A print run blanks one row a line. GCC 12 built std::fill's sixteen-byte pattern
// anew in each round of its loop, through two eight-byte stores to the stack and one
// load of both, which the processor cannot forward (2.6 % of a print run's time in
// the profile); the pattern made once, in a register, is stored eight cells at a time.
void TextScreen::FillRow(int row, std::uint8_t attribute) {
  Cell* start = image_.Row(row);
#if defined(__GNUC__)
  static_assert(ScreenImage::kMaxColumns % 8 == 0);
  const ByteVector16 blanks = __builtin_shufflevector(ByteVector16{} + kBlank, ByteVector16{} + attribute, 0, 16, 1, 17,
                                                      2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  for (int column = 0; column < ScreenImage::kMaxColumns; column += 8) {
    std::memcpy(static_cast<void*>(start + column), &blanks, sizeof blanks);  // Cell is trivially copyable
  }
#else
  std::fill(start, start + ScreenImage::kMaxColumns, Cell{kBlank, attribute});
#endif
}

// ---- Redirected standard output -------------------------------------------------

void TextScreen::StreamItem(std::string_view item, bool line_end) {
  static constexpr char kLineEnd[] = "\r\n";
  TextOutput& output = *options_.redirected_output;
  const int left = std::max(0, kStreamColumns + 1 - stream_column_);
  if (item.size() > static_cast<std::size_t>(left) && stream_column_ != 1) {
    output.Write(kLineEnd, 2);
    stream_column_ = 1;
  }
  // Runs of bytes go out as they are; only the new-line codes are rewritten.
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < item.size(); ++i) {
    const auto code = static_cast<std::uint8_t>(item[i]);
    StreamCount(code);
    if (IsNewLine(code)) {
      output.Write(item.data() + run_start, i - run_start);
      output.Write(kLineEnd, 2);
      run_start = i + 1;
    } else if (code == 7) {
      output.Write(item.data() + run_start, i + 1 - run_start);
      run_start = i + 1;
      RingBell();
    }
  }
  output.Write(item.data() + run_start, item.size() - run_start);
  if (line_end) {
    output.Write(kLineEnd, 2);
    stream_column_ = 1;
  }
}

// The stream's column after one more byte: a tab goes to the next of 9, 17, ...;
// codes 10 to 13 go back to column 1; every other byte takes one column.
void TextScreen::StreamCount(std::uint8_t byte) {
  if (byte == 9) {
    stream_column_ = (stream_column_ - 1) / 8 * 8 + 9;
  } else if (byte >= 10 && byte <= 13) {
    stream_column_ = 1;
  } else {
    ++stream_column_;
  }
}

// ---- Argument checks ------------------------------------------------------------

// Columns 1 to 80, rows of the window, and row 25 while the key labels do not hold it.
void TextScreen::CheckCursor(int row, int column, const Where& where) const {
  const bool row_valid = (row >= window_top_ && row <= window_bottom_) || (row == kLastRow && !key_labels_shown_);
  if (column < 1 || column > image_.columns || !row_valid) throw RunTimeError(error::kIllegalFunctionCall, where);
}

}  // namespace quendravil::console
