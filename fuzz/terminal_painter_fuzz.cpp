// The painter with any screen images and any changes to them, scrolls of any window
// among them, in every colour mode: its output, read back through a terminal
// emulator, shows the image cell for cell (glyphs always; colours where the mode
// says them exactly), the cursor where the image has it, and the bytes it sends
// hold no control byte but those of its own sequences, whatever the cells hold.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/display.h"
#include "fuzz_input.h"
#include "host/base/cp437.h"
#include "host/terminal/palette.h"
#include "host/terminal/terminal_painter.h"
#include "support/vt_screen.h"

namespace {

using namespace quendravil;
using console::Cell;
using console::ScreenImage;
using Clock = std::chrono::steady_clock;

void Fail(const char* what) {
  std::fprintf(stderr, "painter: %s\n", what);
  std::abort();
}

// A pipe wide enough for the largest frame: the painter sees no terminal size there
// and takes the screen to fit.
struct Pipe {
  Pipe() {
    if (::pipe2(fds, O_CLOEXEC) != 0) Fail("no pipe");
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  }
  std::string Take() const {
    std::string bytes;
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
      if (got <= 0) return bytes;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
  }
  int fds[2];
};

// Outside its escape sequences the output is UTF-8 text, CR, LF and backspace only:
// no C0 or C1 control, no DEL, no broken sequence.
void CheckBytes(const std::string& bytes) {
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return k < bytes.size() ? static_cast<std::uint8_t>(bytes[k]) : 0; };
  while (i < bytes.size()) {
    const std::uint8_t byte = static_cast<std::uint8_t>(at(i));
    if (byte == 0x1B) {
      if (at(i + 1) == '[') {
        i += 2;
        while (i < bytes.size() && at(i) >= 0x20 && at(i) <= 0x3F) ++i;
        if (at(i) < 0x40 || at(i) > 0x7E) Fail("a broken control sequence");
        ++i;
      } else {
        if (at(i + 1) < 0x20 || at(i + 1) > 0x7E) Fail("a broken escape");
        i += at(i + 1) <= 0x2F ? 3 : 2;
      }
      continue;
    }
    if (byte < 0x20 && byte != '\r' && byte != '\n' && byte != '\b') Fail("a control byte in the output");
    if (byte == 0x7F) Fail("DEL in the output");
    if (byte < 0x80) {
      ++i;
      continue;
    }
    int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
    if (length == 0) Fail("a stray UTF-8 continuation byte");
    char32_t code = byte & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      if ((at(i + k) & 0xC0) != 0x80) Fail("a broken UTF-8 sequence");
      code = code << 6 | (at(i + k) & 0x3F);
    }
    if (code >= 0x80 && code <= 0x9F) Fail("a C1 control in the output");
    i += static_cast<std::size_t>(length);
  }
}

void Compare(const ScreenImage& image, const testing::VtScreen& vt, host::ColourMode mode, bool cursor_shown,
             bool colours = true) {
  for (int row = 1; row <= ScreenImage::kRows; ++row) {
    for (int column = 1; column <= image.columns; ++column) {
      const Cell cell = image.At(row, column);
      const testing::ScreenCell shown = vt.Cell(row, column);
      // Without colours a glyph in its background's colour cannot be seen: a blank.
      const bool unseen =
          mode == host::ColourMode::Monochrome && (cell.attribute & 0x0F) == (cell.attribute >> 4 & 0x07);
      const char32_t glyph = unseen ? U' ' : host::Cp437Glyph(cell.character);
      if (shown.code_point != glyph && !(glyph == U' ' && shown.code_point == 0)) {
        std::fprintf(stderr, "row %d column %d: code %u shows U+%04X\n", row, column, cell.character,
                     static_cast<unsigned>(shown.code_point));
        Fail("a cell shows another glyph");
      }
      if (colours && mode == host::ColourMode::TrueColour) {
        const host::Rgb foreground = host::PcColourRgb(cell.attribute & 0x0F);
        const host::Rgb background = host::PcColourRgb(cell.attribute >> 4 & 0x07);
        const bool swapped = shown.reverse;
        const host::Rgb fg = swapped ? shown.background : shown.foreground;
        const host::Rgb bg = swapped ? shown.foreground : shown.background;
        if (bg != background) Fail("a cell shows another background");
        if (glyph != U' ' && glyph != U'\u00A0' && fg != foreground) Fail("a glyph shows in another colour");
      }
    }
  }
  if (cursor_shown) {
    const testing::CursorState cursor = vt.Cursor();
    if (cursor.row != image.cursor_row || cursor.column != std::min(image.cursor_column, image.columns)) {
      Fail("the cursor is not at its cell");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  static const Pipe kPipe;
  kPipe.Take();  // nothing left over from an input before

  const auto mode = static_cast<host::ColourMode>(input.Between(0, 3));
  Clock::time_point now{};
  ScreenImage image;
  image.columns = input.Flag() ? 40 : 80;
  // No blinking cells: the frames here all fall into the blink's on phase anyway,
  // but the image is shown without them first so that the check is exact.
  const auto random_cell = [&] { return Cell{input.Byte(), static_cast<std::uint8_t>(input.Byte() & 0x7F)}; };
  const Cell fill{input.Byte(), static_cast<std::uint8_t>(input.Byte() & 0x7F)};
  image.cells.fill(fill);
  for (int i = input.Between(0, 200); i > 0; --i) {
    image.At(input.Between(1, 25), input.Between(1, image.columns)) = random_cell();
  }

  testing::VtScreen vt(25, 80);
  host::TerminalPainter painter(kPipe.fds[1], host::PainterSettings{mode, [&] { return now; }});
  painter.Attach(image);
  std::string sent;
  const auto show = [&] {
    now += std::chrono::milliseconds(15);
    painter.Changed();
    painter.Present();
    const std::string bytes = kPipe.Take();
    CheckBytes(bytes);
    vt.Feed(bytes);
  };
  show();
  Compare(image, vt, mode, false);

  for (int round = 0; round < 12 && !input.Empty(); ++round) {
    switch (input.Between(0, 3)) {
      case 0:
        for (int i = input.Between(1, 100); i > 0; --i) {
          image.At(input.Between(1, 25), input.Between(1, image.columns)) = random_cell();
        }
        break;
      case 1: {
        const int top = input.Between(1, 25);
        const int bottom = input.Between(top, 25);
        for (int times = input.Between(1, 3); times > 0; --times) {
          for (int row = top; row < bottom; ++row) {
            for (int column = 1; column <= ScreenImage::kMaxColumns; ++column)
              image.At(row, column) = image.At(row + 1, column);
          }
          const Cell blank = random_cell();
          for (int column = 1; column <= ScreenImage::kMaxColumns; ++column) image.At(bottom, column) = blank;
          painter.Scrolled(top, bottom);
        }
        break;
      }
      case 2:
        image.cursor_row = input.Between(1, 25);
        image.cursor_column = input.Between(1, image.columns + 1);
        image.cursor_visible = input.Flag();
        image.cursor_shape = input.Flag() ? console::CursorShape::Block : console::CursorShape::Underline;
        break;
      case 3:
        image.cells.fill(random_cell());
        break;
    }
    show();
    Compare(image, vt, mode, image.cursor_visible);
  }
  now += std::chrono::milliseconds(15);
  painter.Finish();
  const std::string last = kPipe.Take();
  CheckBytes(last);
  vt.Feed(last);
  Compare(image, vt, mode, true, false);
  return 0;
}
