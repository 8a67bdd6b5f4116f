// The text screen's operations in any order with any arguments, on 40 and 80
// columns, colour and monochrome, shown or redirected. Always: the cursor stays on
// the screen; an operation refuses (with 5, and changing nothing) exactly when the
// short argument rules below say so; the attribute is the one the colours make;
// printing and clearing touch only the window and row 25; printed glyphs land just
// before the cursor in the current attribute.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/display.h"
#include "console/run_time_error.h"
#include "console/text_screen.h"
#include "fuzz_input.h"

namespace {

using namespace quendravil::console;

// Every broken rule ends here: abort() stops the process, which libFuzzer records as a crash
// together with the input that led to it.
void Fail(const char* what) {
  std::fprintf(stderr, "text screen: %s\n", what);
  std::abort();
}

// Passed by address in ScreenOptions for a redirected run, with null otherwise. A redirected run
// leaves out two checks below: the window after SetTextWindow and the last glyph printed.
class CountingOutput final : public TextOutput {
 public:
  void Write(const char*, std::size_t count) override { bytes += count; }
  std::size_t bytes = 0;
};

// The look a colour pair makes: blink from foreground 16 up, eight backgrounds.
std::uint8_t AttributeOf(int foreground, int background) {
  // Foreground 30 on background 9 gives 0x80 for blink, 9 % 8 = 1 as 0x10 and 30 % 16 = 14 as
  // 0x0E, so 0x9E.
  return static_cast<std::uint8_t>((foreground >= 16 ? 0x80 : 0) | (background % 8) << 4 | (foreground % 16));
}

bool SameRowsOutside(const ScreenImage& a, const ScreenImage& b, int top, int bottom) {
  // Stopping short of kRows leaves the last row out, because row 25 may change whatever the window
  // is. Each row is compared over kMaxColumns, so a stray write beyond the columns in use is found
  // too.
  for (int row = 1; row < ScreenImage::kRows; ++row) {
    if (row >= top && row <= bottom) continue;
    for (int column = 1; column <= ScreenImage::kMaxColumns; ++column) {
      if (a.At(row, column) != b.At(row, column)) return false;
    }
  }
  return true;
}

bool HasControl(const std::string& text) {
  for (char byte : text) {
    const auto code = static_cast<std::uint8_t>(byte);
    // Other low codes, 8 and 27 among them, give false, so the printing check expects to find them
    // in a cell like a letter.
    if (code == 7 || code == 9 || (code >= 10 && code <= 13) || (code >= 28 && code <= 31)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quendravil::fuzz::FuzzInput input(data, size);
  const int columns = input.Flag() ? 40 : 80;
  const bool monochrome = input.Flag();
  CountingOutput output;
  const bool redirected = input.Between(0, 7) == 0;
  NoDisplay display;
  TextScreen screen(display, ScreenOptions{.columns = columns,
                                           .monochrome = monochrome,
                                           .redirected_output = redirected ? &output : nullptr,
                                           .ring_bell = [] {}});

  for (int step = 0; step < 200 && !input.Empty(); ++step) {
    // The image is copied, not referenced, so that it still holds the old cells after the
    // operation. The window is also taken now, since the operation may move it and changes are
    // judged against the old one.
    const ScreenImage before = screen.Image();
    const int top = screen.WindowTop();
    const int bottom = screen.WindowBottom();
    const bool labels = screen.KeyLabelsShown();
    const std::uint8_t attribute_before = screen.Attribute();
    bool refused = false;
    // Each case with argument rules sets this before its call, because a refusal throws and skips
    // the rest of the case. Where it stays false, any refusal is a failure.
    bool should_refuse = false;
    bool confined = true;  // only the window and row 25 may change
    try {
      switch (input.Between(0, 11)) {
        case 0:
          screen.ClearWindow();
          if (screen.CursorRow() != top || screen.CursorColumn() != 1) Fail("a clear that did not home the cursor");
          break;
        case 1: {
          const int row = input.Between(-2, 27);
          const int column = input.Between(-2, 83);
          // With 40 columns, a window of rows 1 to 20 and no key labels, row 25 column 40 is
          // taken, while row 22 or column 41 is refused. Showing the labels closes row 25 as well.
          should_refuse = column < 1 || column > columns || !((row >= top && row <= bottom) || (row == 25 && !labels));
          screen.SetCursor(row, column);
          if (screen.CursorRow() != row || screen.CursorColumn() != column) Fail("the cursor not where it was set");
          break;
        }
        case 2: {
          const int value = input.Between(-2, 33);
          should_refuse = value < 0 || value > 31;
          screen.SetColours(value);
          break;
        }
        case 3: {
          const int fg = input.Between(-1, 33);
          const int bg = input.Between(-1, 17);
          const int border = input.Between(-1, 17);
          should_refuse = fg < 0 || fg > 31 || bg < 0 || bg > 15 || border < 0 || border > 15;
          screen.SetColours(fg, bg, border);
          if (!should_refuse) {
            // Monochrome keeps the background only for a foreground divisible by 8 on a background
            // that is 7 modulo 8: 8 on 15 stores 15, but 7 on 1 stores 0.
            const int stored = monochrome && !(fg % 8 == 0 && bg % 8 == 7) ? 0 : bg;
            if (screen.Foreground() != fg || screen.Background() != stored) Fail("other colours stored");
          }
          break;
        }
        case 4: {
          const int new_top = input.Between(-1, 26);
          const int new_bottom = input.Between(-1, 26);
          // A window of one row is valid, so top may equal bottom. Shown key labels hold row 25
          // and lower the limit to 24.
          should_refuse = new_top < 1 || new_top > new_bottom || new_bottom > (labels ? 24 : 25);
          screen.SetTextWindow(new_top, new_bottom);
          if (!redirected && (screen.WindowTop() != new_top || screen.WindowBottom() != new_bottom))
            Fail("another window");
          break;
        }
        case 5:
        case 6: {
          const std::string text = input.Bytes(input.Flag() ? 300 : 20);
          const bool line_end = input.Flag();
          screen.PrintText(text, line_end);
          // The last byte can be looked for beside the cursor only if it was drawn as a glyph and
          // nothing moved the cursor afterwards, which rules out a line end, empty text and
          // control codes.
          if (!redirected && !line_end && !text.empty() && !HasControl(text)) {
            const ScreenImage& image = screen.Image();
            const Cell last = image.At(image.cursor_row, image.cursor_column - 1);
            if (image.cursor_column < 2) Fail("the cursor in column 1 after a glyph");
            if (last.character != static_cast<std::uint8_t>(text.back()) || last.attribute != screen.Attribute()) {
              Fail("the last glyph printed is not just before the cursor");
            }
          }
          break;
        }
        case 7: {
          // The first byte read ends up highest: 3F 80 00 00 becomes 0x3F800000, which is 1.0. Any
          // bit pattern can arise, so infinities and NaNs are dropped before the call.
          std::uint32_t bits = 0;
          for (int i = 0; i < 4; ++i) bits = bits << 8 | input.Byte();
          float value;
          static_assert(sizeof value == sizeof bits);
          __builtin_memcpy(&value, &bits, sizeof value);
          // The program's numbers are finite: arithmetic that overflows stops before printing.
          if (__builtin_isfinite(value)) screen.PrintNumber(value);
          break;
        }
        case 8:
          screen.ShowKeyLabels(input.Flag());
          break;
        case 9:
          screen.NewLine();
          break;
        case 10:
          // The cursor can stand outside the window, and then this step does nothing. The two
          // branches cover just the rows that the final comparison lets change.
          if (screen.CursorRow() >= top && screen.CursorRow() <= bottom) {
            screen.PutGlyph(input.Byte());
          } else if (screen.CursorRow() == 25) {
            screen.PutGlyph(input.Byte());
          }
          break;
        case 11:
          screen.WriteConsoleText(input.Bytes(40));
          // Console text is not held to the window, so the row comparison is skipped for this
          // step; the cursor and attribute checks still apply.
          confined = false;
          break;
      }
    } catch (const RunTimeError& failure) {
      if (failure.Number() != error::kIllegalFunctionCall) Fail("an error other than 5");
      refused = true;
      // A refusal must come before any effect: cells, cursor, attribute and window all have to
      // match what was saved ahead of the call.
      if (screen.Image().cells != before.cells || screen.Image().cursor_row != before.cursor_row ||
          screen.Image().cursor_column != before.cursor_column || screen.Attribute() != attribute_before ||
          screen.WindowTop() != top || screen.WindowBottom() != bottom) {
        Fail("a refused operation changed the screen");
      }
    }
    if (refused != should_refuse)
      Fail(refused ? "a refusal the argument rules do not give" : "arguments taken that the rules refuse");
    const ScreenImage& image = screen.Image();
    if (image.cursor_row < 1 || image.cursor_row > 25) Fail("the cursor left the rows");
    // One column past the edge is allowed: on 80 columns the cursor may rest at 81 with the last
    // glyph in column 80, although SetCursor refuses 81 as an argument.
    if (image.cursor_column < 1 || image.cursor_column > columns + 1) Fail("the cursor left the columns");
    // The expected value comes from the stored colours, not the arguments, so a monochrome
    // background replaced by 0 is judged as 0.
    if (!refused && screen.Attribute() != AttributeOf(screen.Foreground(), screen.Background())) {
      Fail("an attribute unlike the colours'");
    }
    if (confined && !SameRowsOutside(before, image, top, bottom)) Fail("a change outside the window and row 25");
  }
  return 0;
}
