// The painter speaks the VT100/ECMA-48 subset every terminal emulator has: CUP, CHA,
// SGR, ED, DECSTBM, DECTCEM (?25) and DECSCUSR, plus 38;2 / 38;5 colours where the
// terminal has them. It scrolls a region with line feeds at its bottom margin rather
// than SU (CSI n S), which the Linux console lacks.

#include "host/terminal/terminal_painter.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "host/base/coarse_clock.h"
#include "host/base/cp437.h"
#include "host/base/descriptors.h"

namespace quendravil::host {
namespace {

using console::ScreenImage;

constexpr int kCursorStyleDefault = 0;
constexpr int kCursorStyleSteadyBlock = 2;
constexpr int kCursorStyleSteadyUnderline = 4;

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
// Plain attributes, the whole screen as scroll region (which homes the cursor), cleared.
constexpr std::string_view kClearScreen = "\x1b[0m\x1b[r\x1b[H\x1b[2J";

// `text` in rows of at most `width` characters, broken at the blank before a word
// that would pass the edge; that blank ends its row (or, at the edge, is dropped).
std::vector<std::string_view> WrapWords(std::string_view text, std::size_t width) {
  std::vector<std::string_view> rows;
  while (!text.empty()) {
    std::size_t take = std::min(width, text.size());
    std::size_t skip = take;
    if (take < text.size()) {
      if (text[take] == ' ') {
        skip = take + 1;
      } else if (const std::size_t blank = text.rfind(' ', take - 1); blank != std::string_view::npos) {
        take = skip = blank + 1;
      }
    }
    rows.push_back(text.substr(0, take));
    text.remove_prefix(skip);
  }
  return rows;
}

}  // namespace

TerminalPainter::TerminalPainter(int output_fd, PainterSettings settings)
    : fd_(output_fd), settings_(std::move(settings)), shadow_(ScreenImage::kRows * ScreenImage::kMaxColumns) {
  epoch_ = Now();
  last_frame_ = epoch_ - kFrameInterval;
  last_size_poll_ = epoch_;
  size_ = QueryWindowSize(fd_);
  pending_scrolls_.reserve(kMaxPendingScrolls);
}

std::chrono::steady_clock::time_point TerminalPainter::Now() const {
  return settings_.clock ? settings_.clock() : CoarseNow();
}

bool TerminalPainter::BlinkOnPhase(std::chrono::steady_clock::time_point now) const {
  return (now - epoch_) / kBlinkHalfPeriod % 2 == 0;
}

// A terminal that does not say its size is taken to be large enough.
bool TerminalPainter::ScreenFits() const {
  return !size_ || (size_->rows >= ScreenImage::kRows && size_->columns >= image_->columns);
}

void TerminalPainter::Attach(const console::ScreenImage& image) {
  image_ = &image;
  dirty_ = true;
  ForgetPaintedRows(1, ScreenImage::kRows);
}

void TerminalPainter::Changed() {
  dirty_ = true;
  if (FrameDue(Now())) Paint(false);
}

void TerminalPainter::Scrolled(int top_row, int bottom_row) {
  assert(1 <= top_row && top_row <= bottom_row && bottom_row <= ScreenImage::kRows);
  const ScrollRegion region{top_row, bottom_row};
  if (!pending_scrolls_.empty() && pending_scrolls_.back().region == region) {
    PendingScroll& last = pending_scrolls_.back();
    last.count = std::min(last.count + 1, bottom_row - top_row + 1);
  } else if (pending_scrolls_.size() < kMaxPendingScrolls) {
    pending_scrolls_.push_back({region, 1});
  }
  // Beyond that the frame's difference against the shadow does the rest, as always.
}

// The waits call this every few milliseconds: with nothing new to show it costs
// nothing, so an idle program stays idle.
void TerminalPainter::Present() {
  if (any_blinking_ && BlinkOnPhase(Now()) != shown_blink_on_) dirty_ = true;
  if (dirty_ || !pending_scrolls_.empty() || !screen_known_) Paint(false);
}

void TerminalPainter::Bell() {
  Paint(false);
  out_ += '\a';
  Flush();
}

void TerminalPainter::Tick() {
  const auto now = Now();
  if (now - last_size_poll_ >= kSizePollInterval) {
    last_size_poll_ = now;
    if (QueryWindowSize(fd_) != size_) Resized();
  }
  if (any_blinking_ && BlinkOnPhase(now) != shown_blink_on_) dirty_ = true;
  if (dirty_ && FrameDue(now)) Paint(false);
}

std::chrono::milliseconds TerminalPainter::UntilDue() const {
  using std::chrono::milliseconds;
  const auto now = Now();
  std::optional<std::chrono::steady_clock::time_point> due;
  if (dirty_) due = last_frame_ + kFrameInterval;
  if (any_blinking_) {
    const auto edge = epoch_ + ((now - epoch_) / kBlinkHalfPeriod + 1) * kBlinkHalfPeriod;
    due = due ? std::min(*due, edge) : edge;
  }
  if (!due) return console::kUntilWoken;
  // The painter's clock is the coarse one, which may read up to a kernel tick late:
  // a wake that comes before the clock shows the edge would only sleep again.
  return std::max(milliseconds(0), std::chrono::ceil<milliseconds>(*due - now + CoarseResolution()));
}

void TerminalPainter::Resized() {
  size_ = QueryWindowSize(fd_);
  screen_known_ = false;
  dirty_ = true;
}

void TerminalPainter::Repaint() {
  Resized();
  notice_for_.reset();
  cursor_shown_.reset();
  cursor_style_.reset();
}

void TerminalPainter::Finish() {
  Paint(true);
  if (!image_) return;
  out_ += "\x1b[0m\x1b[r";
  pen_ = Look{};
  region_.reset();
  cursor_known_ = false;
  if (notice_for_) {
    MoveTo(std::min(notice_rows_ + 1, notice_for_->rows), 1);
  } else {
    MoveTo(image_->cursor_row, std::min(image_->cursor_column, image_->columns));
  }
  if (settings_.cursor_shapes) SetCursorStyle(kCursorStyleDefault);
  out_ += kShowCursor;
  cursor_shown_ = true;
  Flush();
}

void TerminalPainter::Paint(bool final_frame) {
  if (!image_) return;
  const auto now = Now();
  last_frame_ = now;
  dirty_ = false;
  if (!ScreenFits()) {
    pending_scrolls_.clear();
    PaintNotice();
    return;
  }
  notice_for_.reset();
  const bool blink_on = final_frame || BlinkOnPhase(now);
  shown_blink_on_ = blink_on;

  out_.clear();
  if (!screen_known_) StartAfresh();
  SendScrolls();
  PaintCells(blink_on);
  if (!out_.empty() && cursor_shown_ != false) {
    out_.insert(0, kHideCursor);
    cursor_shown_ = false;
  }
  PlaceCursor();
  Flush();
}

// "QUENDRAVIL needs at least 80x25 (this terminal is 60x20)", once per size, its
// words wrapped at the terminal's width (a word longer than a row is cut across
// rows) and each row placed on its own, so that no row runs past the edge: a 20x5
// window shows the whole notice on three rows. Only a terminal with fewer cells than
// the notice has characters loses its end.
void TerminalPainter::PaintNotice() {
  if (notice_for_ == size_) return;
  notice_for_ = size_;
  screen_known_ = false;
  const std::string notice = "QUENDRAVIL needs at least " + std::to_string(image_->columns) + "x" +
                             std::to_string(ScreenImage::kRows) + " (this terminal is " +
                             std::to_string(size_->columns) + "x" + std::to_string(size_->rows) + ")";
  out_.clear();
  out_ += kHideCursor;
  out_ += kClearScreen;
  notice_rows_ = 0;
  for (const std::string_view row : WrapWords(notice, static_cast<std::size_t>(size_->columns))) {
    if (notice_rows_ == size_->rows) break;
    ++notice_rows_;
    if (notice_rows_ > 1) Csi(notice_rows_, 'H');
    out_ += row;
  }
  cursor_shown_ = false;
  pen_ = Look{};
  region_.reset();
  cursor_known_ = false;
  Flush();
}

std::optional<int> TerminalPainter::LastRowShown() const {
  if (!image_ || lost_) return std::nullopt;
  if (notice_for_) return notice_rows_;
  if (!screen_known_) return std::nullopt;
  for (int row = ScreenImage::kRows; row >= 1; --row) {
    const auto first = shadow_.begin() + (row - 1) * ScreenImage::kMaxColumns;
    const bool shows = std::any_of(first, first + ScreenImage::kMaxColumns, [](const ShownCell& cell) {
      return !cell.known || cell.glyph != ' ' || cell.look.background >= 0 || cell.look.reverse;
    });
    if (shows) return row;
  }
  return 0;
}

// The terminal may show anything (the start, a resize): clear it in plain colours.
void TerminalPainter::StartAfresh() {
  pending_scrolls_.clear();
  out_ += kClearScreen;
  pen_ = Look{};
  region_ = size_ ? std::optional<ScrollRegion>{{1, size_->rows}} : std::nullopt;
  cursor_known_ = true;
  cursor_row_ = 1;
  cursor_column_ = 1;
  std::fill(shadow_.begin(), shadow_.end(), ShownCell{' ', Look{}, true});
  ForgetPaintedRows(1, ScreenImage::kRows);
  screen_known_ = true;
}

// Each window scroll since the last frame, as the terminal's own scroll of that
// region: DECSTBM, then line feeds at its bottom margin. The shadow moves the same
// way; the rows scrolled in are unknown (terminals differ in how they fill them) and
// the cell difference paints them.
void TerminalPainter::SendScrolls() {
  for (const PendingScroll& scroll : pending_scrolls_) {
    const ScrollRegion region = scroll.region;
    const int height = region.bottom_row - region.top_row + 1;
    if (scroll.count >= height) continue;  // nothing of the region survives: the difference repaints it
    if (region_ != region) {
      out_ += "\x1b[";
      AppendNumber(region.top_row);
      out_ += ';';
      AppendNumber(region.bottom_row);
      out_ += 'r';
      region_ = region;
      cursor_known_ = true;  // DECSTBM homes the cursor
      cursor_row_ = 1;
      cursor_column_ = 1;
    }
    MoveTo(region.bottom_row, 1);
    out_.append(static_cast<std::size_t>(scroll.count), '\n');

    const int columns = ScreenImage::kMaxColumns;
    const auto row_start = [&](int row) { return shadow_.begin() + (row - 1) * columns; };
    std::move(row_start(region.top_row + scroll.count), row_start(region.bottom_row + 1), row_start(region.top_row));
    std::fill(row_start(region.bottom_row - scroll.count + 1), row_start(region.bottom_row + 1), ShownCell{});
    ForgetPaintedRows(region.top_row, region.bottom_row);
  }
  pending_scrolls_.clear();
}

void TerminalPainter::ForgetPaintedRows(int top_row, int bottom_row) {
  for (int row = top_row; row <= bottom_row; ++row) painted_rows_[static_cast<std::size_t>(row - 1)].known = false;
}

void TerminalPainter::PaintCells(bool blink_on) {
  any_blinking_ = false;
  const int columns = image_->columns;
  for (int row = 1; row <= ScreenImage::kRows; ++row) {
    const console::Cell* const cells = image_->Row(row);
    PaintedRow& painted = painted_rows_[static_cast<std::size_t>(row - 1)];
    // Most frames change a row or two, and a blink edge only its blinking rows.
    if (painted.known && (!painted.blinks || painted.blink_on == blink_on) &&
        std::equal(cells, cells + columns, painted.cells.begin())) {
      any_blinking_ = any_blinking_ || painted.blinks;
      continue;
    }
    bool row_blinks = false;
    for (int column = 1; column <= columns; ++column) {
      const console::Cell cell = cells[column - 1];
      row_blinks = row_blinks || (cell.attribute & 0x80) != 0;
      const ShownCell wanted = Render(cell, blink_on);
      ShownCell& shown = Shadow(row, column);
      if (shown == wanted) continue;
      StepOver(row, column);
      MoveTo(row, column);
      SetPen(wanted.look);
      out_ += Cp437Utf8(wanted.glyph);
      shown = wanted;
      // After the screen's last column terminals differ (pending wrap): place anew.
      if (column == columns) {
        cursor_known_ = false;
      } else {
        ++cursor_column_;
      }
    }
    any_blinking_ = any_blinking_ || row_blinks;
    painted.known = true;
    painted.blinks = row_blinks;
    painted.blink_on = blink_on;
    std::copy(cells, cells + columns, painted.cells.begin());
  }
}

void TerminalPainter::PlaceCursor() {
  if (!image_->cursor_visible) {
    if (cursor_shown_ != false) out_ += kHideCursor;
    cursor_shown_ = false;
    return;
  }
  MoveTo(image_->cursor_row, std::min(image_->cursor_column, image_->columns));
  const int style =
      image_->cursor_shape == console::CursorShape::Underline ? kCursorStyleSteadyUnderline : kCursorStyleSteadyBlock;
  if (settings_.cursor_shapes && cursor_style_ != style) SetCursorStyle(style);
  if (cursor_shown_ != true) out_ += kShowCursor;
  cursor_shown_ = true;
}

// The cell as the terminal should show it. Monochrome: a bright foreground is bold,
// a background lighter than the foreground is reverse video, and text in its own
// background colour is hidden, as it is on the PC.
TerminalPainter::ShownCell TerminalPainter::Render(console::Cell cell, bool blink_on) const {
  const int foreground = cell.attribute & 0x0F;
  const int background = (cell.attribute >> 4) & 0x07;
  const bool blinking = (cell.attribute & 0x80) != 0;
  std::uint8_t glyph = cell.character;
  if (glyph == 0 || glyph == 0xFF || (blinking && !blink_on)) glyph = ' ';

  ShownCell shown{glyph, Look{}, true};
  switch (settings_.colours) {
    case ColourMode::Monochrome:
      if (foreground == background) {
        shown.glyph = ' ';
      } else {
        shown.look.bold = foreground >= 8;
        shown.look.reverse = Lightness(background) > Lightness(foreground);
      }
      break;
    case ColourMode::TrueColour:
    case ColourMode::Colours256:
    case ColourMode::Colours16:
      shown.look.foreground = static_cast<std::int8_t>(foreground);
      shown.look.background = static_cast<std::int8_t>(background);
      break;
  }
  return shown;
}

// A short run of unchanged cells in the pen's look costs less sent again than a
// cursor move over it (the spaces between the words of a line).
void TerminalPainter::StepOver(int row, int column) {
  if (!cursor_known_ || cursor_row_ != row || cursor_column_ >= column || !pen_) return;
  const std::size_t move_bytes = column < 10 ? 4 : 5;  // CSI n G
  std::size_t bytes = 0;
  for (int between = cursor_column_; between < column; ++between) {
    const ShownCell& shown = Shadow(row, between);
    if (!shown.known || shown.look != *pen_) return;
    bytes += Cp437Utf8(shown.glyph).size();
    if (bytes >= move_bytes) return;
  }
  for (int between = cursor_column_; between < column; ++between) out_ += Cp437Utf8(Shadow(row, between).glyph);
  cursor_column_ = column;
}

void TerminalPainter::MoveTo(int row, int column) {
  if (cursor_known_ && cursor_row_ == row && cursor_column_ == column) return;
  if (cursor_known_ && cursor_row_ == row) {
    Csi(column, 'G');
  } else {
    out_ += "\x1b[";
    AppendNumber(row);
    if (column != 1) {
      out_ += ';';
      AppendNumber(column);
    }
    out_ += 'H';
  }
  cursor_known_ = true;
  cursor_row_ = row;
  cursor_column_ = column;
}

// DECSCUSR.
void TerminalPainter::SetCursorStyle(int style) {
  out_ += "\x1b[";
  AppendNumber(style);
  out_ += " q";
  cursor_style_ = style;
}

void TerminalPainter::SetPen(Look look) {
  if (pen_ == look) return;
  // Attributes can only be switched off together (SGR 0); colours change on their own.
  const bool reset = !pen_ || (pen_->bold && !look.bold) || (pen_->reverse && !look.reverse) ||
                     (pen_->foreground >= 0 && look.foreground < 0) || (pen_->background >= 0 && look.background < 0);
  const Look from = reset ? Look{} : *pen_;
  out_ += "\x1b[";
  const std::size_t start = out_.size();
  auto separate = [&] {
    if (out_.size() > start) out_ += ';';
  };
  if (reset) out_ += '0';
  if (look.bold && !from.bold) {
    separate();
    out_ += '1';
  }
  if (look.reverse && !from.reverse) {
    separate();
    out_ += '7';
  }
  if (look.foreground >= 0 && look.foreground != from.foreground) {
    separate();
    AppendColour(look.foreground, false);
  }
  if (look.background >= 0 && look.background != from.background) {
    separate();
    AppendColour(look.background, true);
  }
  out_ += 'm';
  pen_ = look;
}

void TerminalPainter::AppendColour(int colour, bool background) {
  switch (settings_.colours) {
    case ColourMode::TrueColour: {
      const Rgb rgb = PcColourRgb(colour);
      out_ += background ? "48;2;" : "38;2;";
      AppendNumber(rgb.red);
      out_ += ';';
      AppendNumber(rgb.green);
      out_ += ';';
      AppendNumber(rgb.blue);
      break;
    }
    case ColourMode::Colours256:
      out_ += background ? "48;5;" : "38;5;";
      AppendNumber(NearestIndex256(colour));
      break;
    case ColourMode::Colours16: {
      const int ansi = AnsiIndex16(colour);
      AppendNumber(ansi < 8 ? (background ? 40 : 30) + ansi : (background ? 100 : 90) + ansi - 8);
      break;
    }
    case ColourMode::Monochrome:
      assert(false && "no colours on a monochrome terminal");
      break;
  }
}

void TerminalPainter::AppendNumber(int value) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out_.append(digits, result.ptr);
}

void TerminalPainter::Csi(int value, char final_byte) {
  out_ += "\x1b[";
  AppendNumber(value);
  out_ += final_byte;
}

void TerminalPainter::Flush() {
  if (!out_.empty() && !lost_) {
    if (WriteFully(fd_, out_.data(), out_.size())) {
      bytes_sent_ += out_.size();
    } else {
      lost_ = true;
    }
  }
  out_.clear();
}

}  // namespace quendravil::host
