// The painter on a real pseudo-terminal, read back through libvterm: what the
// terminal shows must be the screen image, cell for cell, in every colour mode,
// and a window scroll must cost about one line. The painter's clock is the test's,
// so frames and the blink happen exactly when the test says. (The terminal's
// settings: terminal_test; the choice of colour mode: palette_test.)

#include "host/terminal/terminal_painter.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "host/base/coarse_clock.h"
#include "host/base/cp437.h"
#include "host/base/descriptors.h"
#include "host/terminal/palette.h"
#include "host/terminal/terminal.h"
#include "support/pty_harness.h"

namespace quendravil::host {
namespace {

using console::Cell;
using console::CursorShape;
using console::ScreenImage;
using quendravil::testing::PtyPair;
using quendravil::testing::ScreenCell;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kBlink = 0x80;

std::uint8_t Attribute(int foreground, int background) {
  return static_cast<std::uint8_t>(background << 4 | foreground);
}

// Writes `text` into the image from (row, column) on, in one attribute.
void Put(ScreenImage& image, int row, int column, std::string_view text, std::uint8_t attribute) {
  for (char code : text) image.At(row, column++) = Cell{static_cast<std::uint8_t>(code), attribute};
}

void Fill(ScreenImage& image, Cell cell) { image.cells.fill(cell); }

// A line of its own for every row: "row 07 ........".
std::string RowLine(int row, char filler) {
  std::string line = "row " + std::to_string(100 + row).substr(1) + " ";
  line.resize(ScreenImage::kMaxColumns, filler);
  return line;
}

// The image's rows top..bottom move up one; the bottom row gets `line`.
void ScrollImage(ScreenImage& image, int top, int bottom, std::string_view line, std::uint8_t attribute) {
  for (int row = top; row < bottom; ++row) {
    for (int column = 1; column <= ScreenImage::kMaxColumns; ++column)
      image.At(row, column) = image.At(row + 1, column);
  }
  for (int column = 1; column <= ScreenImage::kMaxColumns; ++column) image.At(bottom, column) = Cell{' ', attribute};
  Put(image, bottom, 1, line, attribute);
}

class PainterTest : public ::testing::Test {
 public:
  void Start(ColourMode colours = ColourMode::TrueColour) {
    painter = std::make_unique<TerminalPainter>(pty.SlaveFd(), PainterSettings{colours, [this] { return now; }});
    painter->Attach(image);
  }

  // Waits until everything the painter sent has been read into the emulator.
  void Drain() { ASSERT_TRUE(pty.WaitForBytes(painter->BytesSent())) << painter->BytesSent(); }

  // As the screen does it: the image changed, then the program waits.
  void Show() {
    painter->Changed();
    painter->Present();
    Drain();
  }

  // The bytes one step costs on the terminal.
  std::uint64_t BytesFor(const std::function<void()>& step) {
    const std::uint64_t before = painter->BytesSent();
    step();
    Drain();
    return painter->BytesSent() - before;
  }

  // Every cell of the image reads back as its glyph in its PC colours (24-bit).
  ::testing::AssertionResult ShowsImage(bool blink_on = true) {
    for (int row = 1; row <= ScreenImage::kRows; ++row) {
      for (int column = 1; column <= image.columns; ++column) {
        const Cell cell = image.At(row, column);
        const bool hidden = (cell.attribute & kBlink) && !blink_on;
        const ScreenCell shown = pty.Cell(row, column);
        const char32_t glyph = hidden ? U' ' : Cp437Glyph(cell.character);
        if (shown.code_point != glyph || shown.foreground != PcColourRgb(cell.attribute & 0x0F) ||
            shown.background != PcColourRgb(cell.attribute >> 4 & 0x07)) {
          return ::testing::AssertionFailure()
                 << "row " << row << " column " << column << ": wanted code " << int(cell.character) << " attribute "
                 << int(cell.attribute) << ", shows U+" << std::hex << int(shown.code_point) << " fg "
                 << int(shown.foreground.red) << "," << int(shown.foreground.green) << "," << int(shown.foreground.blue)
                 << " bg " << int(shown.background.red) << "," << int(shown.background.green) << ","
                 << int(shown.background.blue) << "\n"
                 << pty.Dump();
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  PtyPair pty{25, 80};
  Terminal terminal{pty.SlaveFd(), pty.SlaveFd()};  // raw, as the program runs it
  Clock::time_point now = Clock::time_point(std::chrono::hours(1));
  ScreenImage image;
  std::unique_ptr<TerminalPainter> painter;
};

TEST_F(PainterTest, AllForegroundsOnAllBackgroundsReadBackExactly) {
  Start();
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < 16; ++foreground) {
      Put(image, background + 1, foreground * 5 + 1, "Ab" + std::to_string(foreground + 10),
          Attribute(foreground, background));
    }
  }
  Show();
  EXPECT_TRUE(ShowsImage());
}

TEST_F(PainterTest, All256GlyphsReadBackAsTheirCodes) {
  Start();
  for (int code = 0; code < 256; ++code) image.At(code / 64 + 1, code % 64 + 1) = Cell{std::uint8_t(code), 0x1E};
  Show();
  EXPECT_TRUE(ShowsImage());
  for (int code = 0; code < 256; ++code) {
    const auto read = pty.Cell(code / 64 + 1, code % 64 + 1).cp437;
    const int blank_for = (code == 0 || code == 255) ? ' ' : code;  // codes 0 and 255 draw nothing
    ASSERT_TRUE(read.has_value()) << code;
    EXPECT_EQ(*read, blank_for) << code;
  }
}

TEST_F(PainterTest, FileLineWithEscapeSequencesShowsGlyphsAndClearsNothing) {
  Start();
  Fill(image, Cell{'x', 0x1F});
  Put(image, 10, 1,
      "\x1b[2J\x1b[H\x1b]0;title\x07\r\n\b\t\x0c\x0e\x7f\x9b"
      "2J\x1b"
      "c",
      0x1F);
  image.At(10, 80) = Cell{0x1B, 0x1F};
  Show();
  EXPECT_TRUE(ShowsImage());
  EXPECT_EQ(pty.RowText(1), std::string(80, 'x'));
  EXPECT_EQ(pty.RowText(25), std::string(80, 'x'));
  EXPECT_EQ(pty.BellCount(), 0);
}

TEST_F(PainterTest, BlinkingCellsShowOnlyTheirBackgroundInTheOffPhase) {
  Start();
  Put(image, 12, 20, "Blinking", std::uint8_t(kBlink | Attribute(12, 1)));
  Put(image, 13, 20, "Steady", Attribute(14, 1));
  Show();
  EXPECT_TRUE(ShowsImage(true));
  EXPECT_FALSE(pty.Cell(12, 20).blink) << "the terminal's own blink has another rate";

  now += TerminalPainter::kBlinkHalfPeriod;
  painter->Tick();
  Drain();
  EXPECT_TRUE(ShowsImage(false));
  EXPECT_FALSE(pty.Cell(12, 20).ShowsText());
  EXPECT_EQ(pty.Cell(12, 20).background, PcColourRgb(1));

  now += TerminalPainter::kBlinkHalfPeriod;
  painter->Tick();
  Drain();
  EXPECT_TRUE(ShowsImage(true));
}

TEST_F(PainterTest, BlinkKeepsItsPhaseForSixteenVgaFrames) {
  Start();
  Put(image, 1, 1, "B", std::uint8_t(kBlink | 0x07));
  Show();
  now += milliseconds(220);
  EXPECT_EQ(BytesFor([&] { painter->Tick(); }), 0u);
  now += milliseconds(10);
  EXPECT_GT(BytesFor([&] { painter->Tick(); }), 0u);
  EXPECT_FALSE(pty.Cell(1, 1).ShowsText());
}

TEST_F(PainterTest, TheHarnessSeesACellBlinkOnTheRealClock) {
  painter = std::make_unique<TerminalPainter>(pty.SlaveFd(), PainterSettings{ColourMode::TrueColour, {}});
  painter->Attach(image);
  Put(image, 5, 5, "*", std::uint8_t(kBlink | 0x0F));
  Put(image, 5, 7, "*", 0x0F);
  painter->Present();
  std::atomic<bool> stop{false};
  std::thread waits([&] {
    while (!stop) {
      painter->Tick();
      std::this_thread::sleep_for(milliseconds(4));
    }
  });
  EXPECT_TRUE(pty.SeesBlinking(5, 5));
  EXPECT_FALSE(pty.SeesBlinking(5, 7, milliseconds(1000)));
  stop = true;
  waits.join();
}

class ScrollTest : public PainterTest {
 protected:
  void SetUp() override {
    Start();
    for (int row = 1; row <= 25; ++row) Put(image, row, 1, RowLine(row, '.'), 0x1E);
    Show();
  }
  // What the program does when it prints a line at the bottom of the window.
  void PrintLine(int top, int bottom, const std::string& line) {
    ScrollImage(image, top, bottom, line, 0x1E);
    painter->Scrolled(top, bottom);
    painter->Changed();
  }
  void NextFrame() {
    now += TerminalPainter::kFrameInterval;
    painter->Changed();
  }
};

TEST_F(ScrollTest, AWindowScrollCostsAboutOneLineNotARepaint) {
  now += milliseconds(100);
  const auto bytes = BytesFor([&] { PrintLine(1, 20, "a new line at the bottom of the window"); });
  EXPECT_TRUE(ShowsImage());
  EXPECT_LT(bytes, 2u * 80u) << "a repaint of 20 rows costs 1600 or more";
  EXPECT_EQ(pty.RowText(21).substr(0, 6), "row 21");
}

TEST_F(ScrollTest, SeveralScrollsOfOneRegionBetweenFramesAreSentAsOne) {
  const auto bytes = BytesFor([&] {
    for (int line = 0; line < 3; ++line) PrintLine(1, 20, "line " + std::to_string(line));
    NextFrame();
  });
  EXPECT_TRUE(ShowsImage());
  EXPECT_LT(bytes, 3u * 80u + 60u);
}

TEST_F(ScrollTest, ScrollsOfOtherRegionsInTheSameFrameStayExact) {
  const auto bytes = BytesFor([&] {
    PrintLine(1, 20, "in the window");
    PrintLine(1, 25, "the whole screen");
    PrintLine(1, 20, "in the window again");
    PrintLine(21, 24, "the status area");
    NextFrame();
  });
  EXPECT_TRUE(ShowsImage());
  EXPECT_LT(bytes, 25u * 80u);
}

// The screen scrolls by renaming its rows (ScreenImage::RotateRowsUp), so its store
// holds them in any order: the terminal must show them in screen order.
TEST_F(ScrollTest, RowsRenamedByAScrollShowInScreenOrder) {
  const auto print_renamed = [&](int top, int bottom, const std::string& line) {
    image.RotateRowsUp(top, bottom);
    for (int column = 1; column <= ScreenImage::kMaxColumns; ++column) image.At(bottom, column) = Cell{' ', 0x1E};
    Put(image, bottom, 1, line, 0x1E);
    painter->Scrolled(top, bottom);
    painter->Changed();
  };
  for (int line = 0; line < 30; ++line) {
    print_renamed(1, 20, "window line " + std::to_string(line));
    if (line % 4 == 0) print_renamed(1, 25, "screen line " + std::to_string(line));
    if (line % 3 == 0) NextFrame();
  }
  NextFrame();
  Drain();
  EXPECT_TRUE(ShowsImage());
  EXPECT_EQ(pty.RowText(20).substr(0, 14), "window line 29");
  EXPECT_EQ(pty.RowText(25).substr(0, 14), "screen line 28");
}

TEST_F(ScrollTest, AFrameIsAtMostOneScreenHoweverMuchWasPrinted) {
  for (int line = 0; line < 5000; ++line) PrintLine(1, 20, "line " + std::to_string(line) + " of many");
  const auto bytes = BytesFor([&] { NextFrame(); });
  EXPECT_TRUE(ShowsImage());
  EXPECT_LT(bytes, 20u * 90u) << "20 new rows, no more";
}

TEST_F(ScrollTest, ScrollRegionIsResetAtTheEnd) {
  PrintLine(1, 20, "last line");
  painter->Finish();
  Drain();
  // A line feed on row 25 now scrolls the whole screen, as after any program.
  const std::string line_feed = "\x1b[25;1H\n";
  ASSERT_TRUE(WriteFully(pty.SlaveFd(), line_feed.data(), line_feed.size()));
  ASSERT_TRUE(pty.WaitForBytes(painter->BytesSent() + line_feed.size()));
  EXPECT_EQ(pty.RowText(1).substr(0, 6), "row 03");
}

TEST_F(PainterTest, ChangedPaintsAtMostOneFrameEveryFourteenMilliseconds) {
  Start();
  Show();
  image.At(1, 1) = Cell{'A', 0x07};
  EXPECT_EQ(BytesFor([&] { painter->Changed(); }), 0u);
  now += milliseconds(13);
  EXPECT_EQ(BytesFor([&] { painter->Changed(); }), 0u);
  now += milliseconds(1);
  EXPECT_GT(BytesFor([&] { painter->Changed(); }), 0u);
  EXPECT_EQ(pty.RowText(1)[0], 'A');

  image.At(1, 2) = Cell{'B', 0x07};
  painter->Changed();
  now += milliseconds(20);
  EXPECT_GT(BytesFor([&] { painter->Tick(); }), 0u) << "a due frame waits for no further change";
  EXPECT_EQ(pty.RowText(1).substr(0, 2), "AB");
}

TEST_F(PainterTest, ChangesAroundUnchangedCellsKeepThoseCellsAsTheyAre) {
  Start();
  Put(image, 2, 1, "one two", 0x07);
  Put(image, 2, 4, "=", Attribute(12, 1));
  Show();
  Put(image, 2, 1, "ONE", 0x07);
  Put(image, 2, 5, "TWO", 0x07);
  Put(image, 2, 10, "\xDB", 0x07);
  Show();
  EXPECT_TRUE(ShowsImage());
}

TEST_F(PainterTest, NothingChangedSendsNothing) {
  Start();
  Put(image, 3, 3, "still", 0x4F);
  Show();
  EXPECT_EQ(BytesFor([&] { painter->Present(); }), 0u);
  now += milliseconds(500);
  EXPECT_EQ(BytesFor([&] { painter->Tick(); }), 0u);
}

TEST_F(PainterTest, ASmallTerminalShowsTheNoticeUntilItIsResized) {
  Start();
  Fill(image, Cell{'#', 0x2A});
  pty.Resize(20, 60);
  painter->Resized();
  Show();
  EXPECT_EQ(pty.RowText(1).substr(0, 56), "QUENDRAVIL needs at least 80x25 (this terminal is 60x20)");
  EXPECT_EQ(pty.RowText(2), std::string(60, ' '));
  EXPECT_FALSE(pty.Cursor().visible);

  pty.Resize(25, 80);
  painter->Resized();
  Show();
  EXPECT_TRUE(ShowsImage());
}

struct NoticeCase {
  const char* name;
  int rows, columns;
  std::vector<std::string> shown;  // the notice's rows, without the blanks that end them
};

void PrintTo(const NoticeCase& c, std::ostream* out) { *out << c.name; }

class NoticeTest : public PainterTest, public ::testing::WithParamInterface<NoticeCase> {};

// However narrow the window, all of the notice shows, broken between words where a
// word fits on a row, and the end leaves the cursor below it.
TEST_P(NoticeTest, WrapsAtTheTerminalsWidthSoThatAllOfItShows) {
  const NoticeCase& c = GetParam();
  Start();
  Fill(image, Cell{'#', 0x2A});
  pty.Resize(c.rows, c.columns);
  painter->Resized();
  Show();
  for (int row = 1; row <= c.rows; ++row) {
    std::string text = pty.RowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    const std::size_t index = static_cast<std::size_t>(row - 1);
    EXPECT_EQ(text, index < c.shown.size() ? c.shown[index] : "") << "row " << row << "\n" << pty.Dump();
  }
  const int notice_rows = static_cast<int>(c.shown.size());
  EXPECT_EQ(painter->LastRowShown(), notice_rows);
  painter->Finish();
  Drain();
  EXPECT_EQ(pty.Cursor().row, notice_rows + 1);
  EXPECT_EQ(pty.Cursor().column, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, NoticeTest,
    ::testing::Values(
        NoticeCase{"OneRowWhereItFits", 20, 60, {"QUENDRAVIL needs at least 80x25 (this terminal is 60x20)"}},
        NoticeCase{"TwoRowsAt40x25", 25, 40, {"QUENDRAVIL needs at least 80x25 (this", "terminal is 40x25)"}},
        NoticeCase{"ThreeRowsAt20x5", 5, 20, {"QUENDRAVIL needs at", "least 80x25 (this", "terminal is 20x5)"}},
        NoticeCase{"AWordLongerThanARowIsCutAtTheEdge",
                   10,
                   8,
                   {"QUENDRAV", "IL needs", "at least", "80x25", "(this", "terminal", "is 8x10)"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(PainterTest, NoticeOnATerminalWithTooFewCellsShowsWhatFitsAndDoesNotScroll) {
  Start();
  pty.Resize(2, 10);
  painter->Resized();
  Show();
  EXPECT_EQ(pty.RowText(1), "QUENDRAVIL");
  EXPECT_EQ(pty.RowText(2), "needs at  ");
  EXPECT_EQ(painter->LastRowShown(), 2);
}

struct LastRowCase {
  const char* name;
  ColourMode colours;
  std::vector<std::pair<int, std::uint8_t>> blanks_or_text;  // a row, and the attribute of a cell put on it
  bool with_text;
  int last_row;
};

void PrintTo(const LastRowCase& c, std::ostream* out) { *out << c.name; }

class LastRowTest : public PainterTest, public ::testing::WithParamInterface<LastRowCase> {};

// The row below which the lines after the end may go: the last with a glyph, a
// background of its own, or reverse video, as the terminal shows it.
TEST_P(LastRowTest, IsTheLastRowThatShowsAnything) {
  const LastRowCase& c = GetParam();
  Start(c.colours);
  image.cells.fill(Cell{' ', 0x07});
  EXPECT_EQ(painter->LastRowShown(), std::nullopt) << "nothing painted yet";
  for (const auto& [row, attribute] : c.blanks_or_text) Put(image, row, 10, c.with_text ? "x" : " ", attribute);
  Show();
  painter->Finish();
  Drain();
  EXPECT_EQ(painter->LastRowShown(), c.last_row);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, LastRowTest,
    ::testing::Values(
        // In colour every cell has the screen's background, black included.
        LastRowCase{"ColourScreenShowsToItsLastRow", ColourMode::TrueColour, {}, false, 25},
        LastRowCase{"Colours16ScreenShowsToItsLastRow", ColourMode::Colours16, {}, false, 25},
        LastRowCase{"MonochromeBlankScreenShowsNothing", ColourMode::Monochrome, {}, false, 0},
        LastRowCase{"MonochromeTextOnRows3And17", ColourMode::Monochrome, {{3, 0x07}, {17, 0x0F}}, true, 17},
        LastRowCase{"MonochromeReverseBlankOnRow21", ColourMode::Monochrome, {{4, 0x07}, {21, 0x70}}, false, 21},
        // Text in its own background colour is hidden, and shows nothing.
        LastRowCase{"MonochromeHiddenTextIsNothing", ColourMode::Monochrome, {{6, 0x0F}, {22, 0x77}}, true, 6}),
    [](const auto& test) { return std::string(test.param.name); });

// What a wait may sleep for: nothing at all with the screen shown and still; the
// rest of the frame interval after a change; up to the blink's next edge, after
// which a Tick has the other phase to paint (a wake never comes before the edge the
// coarse clock shows).
TEST_F(PainterTest, UntilDueIsTheNextFrameOrBlinkEdgeAndNothingWhenStill) {
  using std::chrono::ceil;
  const milliseconds late = ceil<milliseconds>(CoarseResolution()) + milliseconds(1);
  Start();
  const Clock::time_point start = now;  // the blink counts from here
  Put(image, 3, 3, "still", 0x07);
  Show();
  EXPECT_EQ(painter->UntilDue(), console::kUntilWoken);

  Put(image, 3, 3, "moved", 0x07);
  painter->Changed();  // just after a frame: held for the next
  EXPECT_GE(painter->UntilDue(), TerminalPainter::kFrameInterval);
  EXPECT_LE(painter->UntilDue(), TerminalPainter::kFrameInterval + late);
  now += painter->UntilDue();
  EXPECT_GT(BytesFor([&] { painter->Tick(); }), 0u);
  EXPECT_EQ(painter->UntilDue(), console::kUntilWoken);

  Put(image, 5, 5, "*", std::uint8_t(kBlink | 0x0F));
  Show();
  const milliseconds to_edge = ceil<milliseconds>(TerminalPainter::kBlinkHalfPeriod - (now - start));
  EXPECT_GE(painter->UntilDue(), to_edge);
  EXPECT_LE(painter->UntilDue(), to_edge + late);
  now += painter->UntilDue();
  EXPECT_GT(BytesFor([&] { painter->Tick(); }), 0u) << "the off phase";
  EXPECT_TRUE(ShowsImage(false));
}

TEST_F(PainterTest, TickNoticesAResizeByItself) {
  Start();
  Fill(image, Cell{'#', 0x2A});
  Show();
  pty.Resize(24, 80);
  now += TerminalPainter::kSizePollInterval;
  painter->Tick();
  Drain();
  EXPECT_EQ(pty.RowText(1).substr(0, 31), "QUENDRAVIL needs at least 80x25");
}

TEST_F(PainterTest, ALargerTerminalShowsTheScreenAtItsTopLeftAndForgetsWhatWasThere) {
  pty.Resize(30, 100);
  const std::string earlier = "\x1b[1;1Hearlier output\x1b[28;90Hmore";
  ASSERT_TRUE(WriteFully(pty.SlaveFd(), earlier.data(), earlier.size()));
  ASSERT_TRUE(pty.WaitForBytes(earlier.size()));
  Start();
  Fill(image, Cell{'o', 0x1F});
  painter->Present();
  ASSERT_TRUE(pty.WaitForBytes(earlier.size() + painter->BytesSent()));
  EXPECT_TRUE(ShowsImage());
  EXPECT_EQ(pty.RowText(1).substr(80), std::string(20, ' '));
  EXPECT_EQ(pty.RowText(28), std::string(100, ' '));
}

TEST_F(PainterTest, AResizeRepaintsEverything) {
  Start();
  Fill(image, Cell{'o', 0x1F});
  Show();
  // The terminal lost what it showed (as some do when they reflow on a resize).
  const std::string wipe = "\x1b[2J";
  ASSERT_TRUE(WriteFully(pty.SlaveFd(), wipe.data(), wipe.size()));
  const auto sent = painter->BytesSent();
  ASSERT_TRUE(pty.WaitForBytes(sent + wipe.size()));
  painter->Resized();
  painter->Present();
  ASSERT_TRUE(pty.WaitForBytes(wipe.size() + painter->BytesSent()));
  EXPECT_TRUE(ShowsImage());
}

struct CursorCase {
  const char* name;
  bool visible;
  CursorShape shape;
  int row, column;
  quendravil::testing::CursorShape shown_shape;
  int shown_column;
};

class CursorTest : public PainterTest, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(CursorTest, ShowsAtTheImageCursorInItsShape) {
  const CursorCase& c = GetParam();
  Start();
  image.cursor_visible = c.visible;
  image.cursor_shape = c.shape;
  image.cursor_row = c.row;
  image.cursor_column = c.column;
  Show();
  const auto cursor = pty.Cursor();
  EXPECT_EQ(cursor.visible, c.visible);
  if (!c.visible) return;
  EXPECT_EQ(cursor.shape, c.shown_shape);
  EXPECT_FALSE(cursor.blinking) << "steady";
  EXPECT_EQ(cursor.row, c.row);
  EXPECT_EQ(cursor.column, c.shown_column);
}

INSTANTIATE_TEST_SUITE_P(Cursors, CursorTest,
                         ::testing::Values(CursorCase{"Hidden", false, CursorShape::Underline, 3, 4, {}, 0},
                                           CursorCase{"OverwriteUnderline", true, CursorShape::Underline, 3, 4,
                                                      quendravil::testing::CursorShape::Underline, 4},
                                           CursorCase{"InsertBlock", true, CursorShape::Block, 25, 1,
                                                      quendravil::testing::CursorShape::Block, 1},
                                           CursorCase{"PendingColumnShowsOnTheLast", true, CursorShape::Underline, 7,
                                                      81, quendravil::testing::CursorShape::Underline, 80}),
                         [](const auto& test) { return std::string(test.param.name); });

class RepaintTest : public PainterTest, public ::testing::WithParamInterface<CursorCase> {};

// The process was stopped and a shell used the terminal meanwhile, clearing it and
// showing its own cursor: the repaint brings back every cell and the cursor as the
// image has it.
TEST_P(RepaintTest, BringsBackTheCellsAndTheCursorAfterOthersUsedTheTerminal) {
  const CursorCase& c = GetParam();
  Start();
  Fill(image, Cell{'r', 0x4E});
  image.cursor_visible = c.visible;
  image.cursor_shape = c.shape;
  image.cursor_row = c.row;
  image.cursor_column = c.column;
  Show();
  const std::string shell = "\x1b[0m\x1b[2J\x1b[H$ \x1b[0 q\x1b[?25h";
  ASSERT_TRUE(WriteFully(pty.SlaveFd(), shell.data(), shell.size()));
  ASSERT_TRUE(pty.WaitForBytes(painter->BytesSent() + shell.size()));
  painter->Repaint();
  painter->Present();
  ASSERT_TRUE(pty.WaitForBytes(shell.size() + painter->BytesSent()));
  EXPECT_TRUE(ShowsImage());
  const auto cursor = pty.Cursor();
  EXPECT_EQ(cursor.visible, c.visible);
  if (!c.visible) return;
  EXPECT_EQ(cursor.shape, c.shown_shape);
  EXPECT_EQ(cursor.row, c.row);
  EXPECT_EQ(cursor.column, c.shown_column);
}

INSTANTIATE_TEST_SUITE_P(Cursors, RepaintTest,
                         ::testing::Values(CursorCase{"Hidden", false, CursorShape::Underline, 3, 4, {}, 0},
                                           CursorCase{"OverwriteUnderline", true, CursorShape::Underline, 11, 3,
                                                      quendravil::testing::CursorShape::Underline, 3},
                                           CursorCase{"InsertBlock", true, CursorShape::Block, 25, 1,
                                                      quendravil::testing::CursorShape::Block, 1}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(PainterTest, TheCursorFollowsTheImageBetweenFrames) {
  Start();
  image.cursor_visible = true;
  image.cursor_row = 5;
  image.cursor_column = 10;
  Show();
  image.At(5, 10) = Cell{'k', 0x07};
  image.cursor_column = 11;
  image.cursor_shape = CursorShape::Block;
  Show();
  EXPECT_EQ(pty.RowText(5)[9], 'k');
  EXPECT_EQ(pty.Cursor().column, 11);
  EXPECT_EQ(pty.Cursor().shape, quendravil::testing::CursorShape::Block);
  EXPECT_TRUE(pty.Cursor().visible);
  image.cursor_visible = false;
  Show();
  EXPECT_FALSE(pty.Cursor().visible);
}

TEST_F(PainterTest, FinishShowsEveryGlyphAndTheCursorInTheTerminalsOwnShape) {
  Start();
  Put(image, 12, 30, "Blinking at the end", std::uint8_t(kBlink | 0x0C));
  image.cursor_row = 14;
  image.cursor_column = 1;
  image.cursor_visible = false;
  Show();
  now += TerminalPainter::kBlinkHalfPeriod;  // the off phase
  painter->Finish();
  Drain();
  EXPECT_TRUE(ShowsImage(true));
  const auto cursor = pty.Cursor();
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.shape, quendravil::testing::CursorShape::Block);  // DECSCUSR 0: the default
  EXPECT_TRUE(cursor.blinking);
  EXPECT_EQ(cursor.row, 14);
  EXPECT_EQ(cursor.column, 1);
  // What comes after the program is written in plain attributes, at the cursor.
  const std::string shell = "$";
  ASSERT_TRUE(WriteFully(pty.SlaveFd(), shell.data(), shell.size()));
  ASSERT_TRUE(pty.WaitForBytes(painter->BytesSent() + shell.size()));
  const ScreenCell after = pty.Cell(14, 1);
  EXPECT_EQ(after.code_point, U'$');
  EXPECT_TRUE(after.default_foreground && after.default_background);
}

TEST_F(PainterTest, BellRingsAfterThePendingFrame) {
  Start();
  Show();
  image.At(1, 1) = Cell{'!', 0x07};
  painter->Changed();  // not due yet
  painter->Bell();
  Drain();
  EXPECT_EQ(pty.BellCount(), 1);
  EXPECT_EQ(pty.RowText(1)[0], '!');
}

TEST(PainterWithoutATerminal, AFailedWriteLeavesTheScreenInMemory) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  ScreenImage image;
  TerminalPainter painter(full, {});
  painter.Attach(image);
  painter.Present();
  image.At(1, 1) = Cell{'x', 0x07};
  painter.Present();
  painter.Finish();
  EXPECT_EQ(painter.BytesSent(), 0u);
  close(full);
}

// --- The fallbacks for terminals without 24-bit colour ----------------------------

class ColourGridTest : public PainterTest {
 protected:
  void ShowGrid(ColourMode colours) {
    Start(colours);
    for (int background = 0; background < 8; ++background) {
      for (int foreground = 0; foreground < 16; ++foreground) {
        image.At(background + 1, foreground + 1) = Cell{'#', Attribute(foreground, background)};
      }
    }
    Show();
  }
};

struct IndexedCase {
  const char* name;
  ColourMode mode;
  std::array<int, 16> index;  // the terminal colour index each PC colour shows as
};

class IndexedColourTest : public ColourGridTest, public ::testing::WithParamInterface<IndexedCase> {};

TEST_P(IndexedColourTest, EachPcColourShowsAsItsIndex) {
  const IndexedCase& c = GetParam();
  ShowGrid(c.mode);
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < 16; ++foreground) {
      const ScreenCell cell = pty.Cell(background + 1, foreground + 1);
      EXPECT_EQ(cell.foreground_index, c.index[foreground]) << foreground << " on " << background;
      EXPECT_EQ(cell.background_index, c.index[background]) << foreground << " on " << background;
      EXPECT_EQ(cell.code_point, U'#');
      EXPECT_FALSE(cell.bold) << "bright colours are colours, not bold";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fallbacks, IndexedColourTest,
    ::testing::Values(
        // Worked out by hand from the cube's levels 00 5F 87 AF D7 FF and the greys 08 + 10n:
        // AA is nearest AF, 55 nearest 5F, the greys 555555 and AAAAAA nearest 58 and A8.
        IndexedCase{"Colours256NearestOfTheCube",
                    ColourMode::Colours256,
                    {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231}},
        // ANSI counts red as bit 0 where the PC counts blue; brown is ANSI yellow.
        IndexedCase{"Colours16Ansi", ColourMode::Colours16, {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15}}),
    [](const auto& test) { return std::string(test.param.name); });

struct MonochromeCase {
  std::uint8_t attribute;
  bool shows_text, bold, reverse;
};

TEST_F(ColourGridTest, MonochromeShowsBrightAsBoldAndLightBackgroundsInReverse) {
  constexpr MonochromeCase kCases[] = {
      {0x07, true, false, false},   // light grey on black: plain
      {0x0F, true, true, false},    // bright white on black: bold
      {0x70, true, false, true},    // black on light grey: reverse video
      {0x78, true, true, true},     // dark grey on light grey
      {0x1F, true, true, false},    // bright white on blue: blue is the darker
      {0x1E, true, true, false},    // yellow on blue
      {0x00, false, false, false},  // black on black: hidden, as on the PC
      {0x77, false, false, false},
  };
  Start(ColourMode::Monochrome);
  for (int i = 0; i < int(std::size(kCases)); ++i) image.At(1, i + 1) = Cell{'M', kCases[i].attribute};
  Show();
  for (int i = 0; i < int(std::size(kCases)); ++i) {
    const ScreenCell cell = pty.Cell(1, i + 1);
    SCOPED_TRACE(::testing::Message() << "attribute " << std::hex << int(kCases[i].attribute));
    EXPECT_EQ(cell.code_point == U'M', kCases[i].shows_text);
    EXPECT_EQ(cell.bold, kCases[i].bold);
    EXPECT_EQ(cell.reverse, kCases[i].reverse);
    EXPECT_TRUE(cell.default_foreground && cell.default_background) << "no colours at all";
  }
}

}  // namespace
}  // namespace quendravil::host
