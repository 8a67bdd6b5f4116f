#pragma once
// The screen image shown on a terminal, the way a monitor shows video memory.
//
// The painter keeps a shadow of what it believes the terminal shows (each cell's
// glyph and look, the cursor, the pen, the scroll region) and sends only the
// difference, at most one frame every ~14 ms (the VGA's 70 Hz): Changed() only
// notes that something changed and paints when a frame is due; Present() paints
// now; Tick(), called every few ms while the program waits, paints a due frame and
// drives the blink. However fast the program prints, a frame is at most one screen.
//
// - Glyphs: every code page 437 code as its UTF-8 glyph, so no cell byte ever
//   reaches the terminal as a control.
// - Colours: the PC palette in the terminal's ColourMode.
// - Blink (attribute bit 7): the painter blinks the cells itself at the VGA's rate,
//   16 frames of 70 Hz on, 16 off; in the off phase a cell shows its background only.
//   The terminal's own blink (SGR 5) has another rate and is never used.
// - A window scroll is sent as the terminal's own scroll of that region, so it costs
//   about one new line, not a repaint.
// - Cursor: hidden while output runs; where the image shows it, at its cell (the
//   pending column 81 shows on column 80) as a steady underline or a steady block
//   (terminals have no half-height block; the block stands for it), on a terminal
//   that takes the shape sequence.
// - Size: the screen sits at the terminal's top left; a terminal smaller than the
//   screen shows a notice instead until it grows, wrapped at the terminal's width so
//   that all of it shows. A resize forgets the shadow, so the next frame repaints
//   everything.
// - Finish(): the last screen stays on the terminal (no alternate screen), every
//   cell shown (blinking ones in their on phase), with plain attributes, the whole
//   screen as scroll region, and the cursor shown at the image's cursor in the
//   terminal's own shape (sent only to a terminal that takes shapes at all).
//
// Writing fails only when the terminal is gone; the painter then stops writing and
// the screen lives on in memory. Not thread-safe: one thread drives the screen.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/display.h"
#include "console/wait_point.h"
#include "host/terminal/palette.h"
#include "host/terminal/terminal.h"

namespace quendravil::host {

struct PainterSettings {
  ColourMode colours = ColourMode::TrueColour;
  // The monotonic clock for frames and the blink; empty: the coarse monotonic clock.
  std::function<std::chrono::steady_clock::time_point()> clock;
  // The terminal takes DECSCUSR (its terminfo entry has Ss). Without it the cursor
  // keeps the terminal's own shape throughout.
  bool cursor_shapes = true;
};

class TerminalPainter final : public console::Display {
 public:
  static constexpr std::chrono::milliseconds kFrameInterval{14};
  static constexpr std::chrono::microseconds kBlinkHalfPeriod{228'571};  // 16 frames at 70 Hz
  static constexpr std::chrono::milliseconds kSizePollInterval{50};

  explicit TerminalPainter(int output_fd, PainterSettings settings = {});

  void Attach(const console::ScreenImage& image) override;
  void Changed() override;
  void Scrolled(int top_row, int bottom_row) override;
  void Present() override;
  void Bell() override;

  // A due frame, the blink, and a look at the terminal's size.
  void Tick();
  // How long until Tick has something to do: a frame of changes, a blink edge;
  // kUntilWoken when nothing changed and nothing blinks. The size is not counted: a
  // resize comes with SIGWINCH.
  std::chrono::milliseconds UntilDue() const;
  // The terminal's size changed (SIGWINCH): the next frame repaints everything.
  void Resized();
  // Others used the terminal meanwhile (the process was stopped and continued): the
  // next frame repaints everything, the cursor's visibility and shape included.
  void Repaint();
  // The last frame, exact, and the terminal left as described above.
  void Finish();

  // The last row of the terminal that shows anything (after Finish: of the last
  // screen): a glyph other than a blank, a background other than the terminal's own
  // (in colour every cell of the screen has one), reverse video; with the notice up,
  // its last row. 0: the terminal shows nothing; none: the painter cannot tell (it
  // never painted, or the terminal is gone).
  std::optional<int> LastRowShown() const;

  ColourMode Colours() const { return settings_.colours; }
  std::uint64_t BytesSent() const { return bytes_sent_; }

 private:
  // How a cell's glyph is drawn; -1 is the terminal's default colour.
  struct Look {
    std::int8_t foreground = -1;
    std::int8_t background = -1;
    bool bold = false;
    bool reverse = false;
    friend constexpr bool operator==(const Look&, const Look&) = default;
  };
  struct ShownCell {
    std::uint8_t glyph = ' ';
    Look look;
    bool known = false;  // false: the terminal may show anything there
    friend constexpr bool operator==(const ShownCell&, const ShownCell&) = default;
  };
  struct ScrollRegion {
    int top_row = 0;
    int bottom_row = 0;
    friend constexpr bool operator==(const ScrollRegion&, const ScrollRegion&) = default;
  };
  struct PendingScroll {
    ScrollRegion region;
    int count = 0;
  };
  static constexpr std::size_t kMaxPendingScrolls = 8;

  std::chrono::steady_clock::time_point Now() const;
  bool FrameDue(std::chrono::steady_clock::time_point now) const { return now - last_frame_ >= kFrameInterval; }
  bool BlinkOnPhase(std::chrono::steady_clock::time_point now) const;
  bool ScreenFits() const;

  void Paint(bool final_frame);
  void PaintNotice();
  void StartAfresh();
  void SendScrolls();
  void PaintCells(bool blink_on);
  void PlaceCursor();

  ShownCell Render(console::Cell cell, bool blink_on) const;
  ShownCell& Shadow(int row, int column) {
    return shadow_[(row - 1) * console::ScreenImage::kMaxColumns + (column - 1)];
  }
  void StepOver(int row, int column);
  void MoveTo(int row, int column);
  void SetCursorStyle(int style);
  void SetPen(Look look);
  void AppendColour(int colour, bool background);
  void AppendNumber(int value);
  void Csi(int value, char final_byte);
  void Flush();

  int fd_;
  PainterSettings settings_;
  const console::ScreenImage* image_ = nullptr;

  // What the terminal shows, as far as the painter knows.
  std::vector<ShownCell> shadow_;
  // The image's cells each shadow row was last painted from (an image keeps its width
  // from Attach on): a row whose cells are the same, and that blinks in the same
  // phase or not at all, is not rendered again.
  struct PaintedRow {
    bool known = false;
    bool blinks = false;
    bool blink_on = false;
    std::array<console::Cell, console::ScreenImage::kMaxColumns> cells{};
  };
  std::array<PaintedRow, console::ScreenImage::kRows> painted_rows_{};
  void ForgetPaintedRows(int top_row, int bottom_row);
  bool screen_known_ = false;  // false: the next frame starts from a cleared screen
  std::optional<Look> pen_;
  std::optional<ScrollRegion> region_;
  bool cursor_known_ = false;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  std::optional<bool> cursor_shown_;
  std::optional<int> cursor_style_;  // the DECSCUSR parameter in force
  std::optional<WindowSize> size_;
  std::optional<WindowSize> notice_for_;  // the notice is up, for this size
  int notice_rows_ = 0;                   // the rows it takes there

  std::vector<PendingScroll> pending_scrolls_;
  bool dirty_ = true;
  bool any_blinking_ = false;
  bool shown_blink_on_ = true;
  std::chrono::steady_clock::time_point epoch_;
  std::chrono::steady_clock::time_point last_frame_;
  std::chrono::steady_clock::time_point last_size_poll_;

  std::string out_;  // the frame being built, sent in one write
  bool lost_ = false;
  std::uint64_t bytes_sent_ = 0;
};

}  // namespace quendravil::host
