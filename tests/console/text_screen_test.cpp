// The TextScreen against its rules: cells and colours, the pending column and when
// a scroll happens, the fit rule, the control codes, the window and its argument
// checks, the key-label row, 40 columns, monochrome, redirected standard output,
// console text, and what the display is told. The display is a recording fake: it
// is the physical edge, where the image meets the monitor.

#include "console/text_screen.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quendravil::console {
namespace {

using ::testing::ElementsAre;

// Stands in for the monitor. It draws nothing and only records what the screen tells it, so a test
// can check counts, scrolled bands and the order of the notices afterwards. The records build up
// for the whole test, even when Start makes a second screen on the same display.
class RecordingDisplay final : public Display {
 public:
  void Attach(const ScreenImage& image) override { attached = &image; }
  void Changed() override {
    ++changed;
    events.push_back("changed");
  }
  void Scrolled(int top_row, int bottom_row) override {
    scrolls.emplace_back(top_row, bottom_row);
    events.push_back("scrolled " + std::to_string(top_row) + "-" + std::to_string(bottom_row));
  }
  // Leaves no trace, so a test built on this fake cannot tell whether or when Present was called.
  void Present() override {}
  void Bell() override { ++bells; }

  // A borrowed pointer to the image inside the current screen; it would dangle once that screen is
  // replaced without a new Attach.
  const ScreenImage* attached = nullptr;
  int changed = 0;
  int bells = 0;
  std::vector<std::pair<int, int>> scrolls;
  // Changes and scrolls in one list in the order they arrived, which the separate counters cannot
  // show. Bells are only counted and do not appear here.
  std::vector<std::string> events;
};

// Collects redirected output in memory. The byte count decides how much is taken, so a zero byte
// in the data would be kept rather than end the text.
class StringOutput final : public TextOutput {
 public:
  void Write(const char* bytes, std::size_t count) override { text.append(bytes, count); }
  std::string text;
};

// Row and column both count from 1. A column one past the width, 81 on an 80-column screen, is the
// pending state: the row is full and the move to the next one has not happened yet. The stream
// operator lets a failed comparison print both places.
struct Position {
  int row;
  int column;
  friend bool operator==(const Position&, const Position&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Position& p) {
    return out << "(" << p.row << "," << p.column << ")";
  }
};

// "ABCD...": a text whose every byte says where it came from.
std::string Pattern(std::size_t length) {
  std::string text;
  // The letters repeat after 26, and a shorter pattern is a prefix of a longer one. Pattern(81) is
  // therefore Pattern(80) plus the letter for index 80, which is 80 % 26 = 2, a 'C'.
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

// Base of the fixtures here. Each test begins on a screen with default options; a test or derived
// fixture that needs other options calls Start again, which swaps in a new screen on the same
// display.
class TextScreenTest : public ::testing::Test {
 protected:
  TextScreenTest() { Start({}); }

  // The new screen is built before the old one is released, so references taken from Image() or
  // Screen() before the call are stale after it. The display's counts and events are not reset.
  void Start(ScreenOptions options) { screen_ = std::make_unique<TextScreen>(display_, std::move(options)); }

  TextScreen& Screen() { return *screen_; }
  const ScreenImage& Image() { return screen_->Image(); }
  Position Cursor() { return {screen_->CursorRow(), screen_->CursorColumn()}; }
  const Cell& At(int row, int column) { return Image().At(row, column); }

  // The characters of a row, over the display's width.
  std::string Row(int row) {
    // Returns the text padded to the full width, because blank cells hold 20h. Expected strings
    // must therefore carry their trailing spaces too. Colours are not looked at; RowIs is the
    // helper that compares them.
    std::string text;
    for (int column = 1; column <= Image().columns; ++column) text += static_cast<char>(At(row, column).character);
    return text;
  }
  bool RowIs(int row, Cell cell) {
    // Both character and attribute must match in each column of the display's width, so a blank in
    // the wrong colour fails.
    for (int column = 1; column <= Image().columns; ++column) {
      if (!(At(row, column) == cell)) return false;
    }
    return true;
  }
  // Writes a marker text on each of the rows, through the cells' own operations.
  void Mark(int first_row, int last_row, char marker) {
    for (int row = first_row; row <= last_row; ++row) {
      // PlaceCursor takes rows that SetCursor would refuse, such as row 21 below a window of 1 to
      // 20. The marker has no line end, so marking a bottom row does not scroll. Rows 1 to 9 get
      // six characters and later rows seven, hence the paddings of 74 and 73 in the tests. The
      // cursor is left behind the last marker.
      Screen().PlaceCursor(row, 1);
      Screen().PrintText(std::string(5, marker) + std::to_string(row), false);
    }
  }

  // Declared before the screen so that it is destroyed after it; the screen is built on a
  // reference to this object.
  RecordingDisplay display_;
  std::unique_ptr<TextScreen> screen_;
};

// A space in the start colours, foreground 7 on background 0.
constexpr Cell kBlank{0x20, 0x07};

// ---- Start --------------------------------------------------------------------------

TEST_F(TextScreenTest, StartsBlankWithDefaultStateAndAttachesItsImage) {
  // Compares addresses: the display must hold the screen's own image, not a copy, or later changes
  // would not reach it.
  EXPECT_EQ(display_.attached, &Image());
  for (int row = 1; row <= 25; ++row) EXPECT_TRUE(RowIs(row, kBlank)) << "row " << row;
  EXPECT_EQ(Screen().Foreground(), 7);
  EXPECT_EQ(Screen().Background(), 0);
  EXPECT_EQ(Screen().Border(), 0);
  EXPECT_EQ(Screen().Attribute(), 0x07);
  EXPECT_EQ(Screen().WindowTop(), 1);
  // The window stops at row 24 by default, which leaves row 25 outside normal scrolling.
  EXPECT_EQ(Screen().WindowBottom(), 24);
  EXPECT_EQ(Cursor(), (Position{1, 1}));
  EXPECT_FALSE(Image().cursor_visible);
  EXPECT_FALSE(Screen().KeyLabelsShown());
  EXPECT_EQ(Screen().Columns(), 80);
}

// ---- The pending column and when the scroll happens ----------------------------------

struct PendingCase {
  const char* name;
  int start_row;
  std::size_t length;
  bool line_end;
  Position cursor;
  long scrolls;
  friend void PrintTo(const PendingCase& c, std::ostream* out) { *out << c.name; }
};

class PendingColumnTest : public TextScreenTest, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(PendingColumnTest, CursorAndScrolls) {
  const PendingCase& c = GetParam();
  Screen().SetCursor(c.start_row, 1);
  Screen().PrintText(Pattern(c.length), c.line_end);
  EXPECT_EQ(Cursor(), c.cursor);
  EXPECT_EQ(Screen().ScrollCount(), c.scrolls);
}

// Filling a row only makes the column pending. From (24,1), 80 bytes leave (24,81) with no scroll,
// and either byte 81 or a line end then causes exactly one. A line end at the pending column uses
// up that move, so 80 bytes and a line end from row 1 give (2,1), not (3,1). For 161 bytes the
// rows take 80, 80 and 1, which ends at (3,2).
INSTANTIATE_TEST_SUITE_P(Table, PendingColumnTest,
                         ::testing::Values(PendingCase{"EightyBytesOnBottomRowDoNotScroll", 24, 80, false, {24, 81}, 0},
                                           PendingCase{
                                               "EightyBytesAndLineEndOnBottomRowScrollOnce", 24, 80, true, {24, 1}, 1},
                                           PendingCase{"EightyOneBytesOnBottomRowScroll", 24, 81, false, {24, 2}, 1},
                                           PendingCase{"EightyOneBytesWrapToNextRow", 1, 81, false, {2, 2}, 0},
                                           PendingCase{"EightyBytesAndLineEndLeaveNoBlankRow", 1, 80, true, {2, 1}, 0},
                                           PendingCase{"EmptyTextWithLineEndMovesDown", 5, 0, true, {6, 1}, 0},
                                           PendingCase{"EmptyTextWithLineEndScrollsAtBottom", 24, 0, true, {24, 1}, 1},
                                           PendingCase{"EmptyTextWithoutLineEndDoesNothing", 5, 0, false, {5, 1}, 0},
                                           PendingCase{"HundredSixtyOneBytesWrapTwice", 1, 161, false, {3, 2}, 0}),
                         ::testing::PrintToStringParamName());

TEST_F(TextScreenTest, ByteAfterTheEightiethGoesToColumnOneOfTheNextRow) {
  Screen().PrintText(Pattern(81), false);
  EXPECT_EQ(Row(1), Pattern(80));
  EXPECT_EQ(At(2, 1).character, Pattern(81).back());
}

TEST_F(TextScreenTest, ScrollOnBottomRowHappensAtTheNextByte) {
  // Row 1 carries a number so that a scroll made too early shows as "mmmmm2" where "mmmmm1" should
  // still stand.
  Mark(1, 23, 'm');
  Screen().SetCursor(24, 1);
  Screen().PrintText(Pattern(80), false);
  EXPECT_EQ(Row(1), "mmmmm1" + std::string(74, ' '));  // nothing has moved yet
  Screen().PrintText("z", false);
  EXPECT_EQ(Row(1), "mmmmm2" + std::string(74, ' '));
  EXPECT_EQ(Row(23), Pattern(80));
  EXPECT_EQ(Row(24), "z" + std::string(79, ' '));
}

TEST_F(TextScreenTest, EmptyTextWithLineEndAtBottomLeavesABlankRow) {
  Screen().SetCursor(24, 1);
  Screen().PrintText("last", false);
  // The first empty line end only finishes the row that holds "last" and lifts it to row 23. The
  // second produces the blank row and lifts "last" to row 22.
  Screen().PrintText("", true);
  Screen().PrintText("", true);
  EXPECT_EQ(Row(22), "last" + std::string(76, ' '));
  EXPECT_TRUE(RowIs(23, kBlank));
  EXPECT_EQ(Cursor(), (Position{24, 1}));
}

// ---- New line and scrolling ----------------------------------------------------------

TEST_F(TextScreenTest, ScrollMovesOnlyTheWindowAndBlanksItsBottomInTheCurrentColours) {
  Mark(1, 25, 'r');
  // Setting the window moves the cursor to row 5, so the bottom row has to be chosen again before
  // the new line can scroll.
  Screen().SetTextWindow(5, 10);
  Screen().SetColours(14, 1, 0);
  Screen().SetCursor(10, 1);
  Screen().NewLine();
  EXPECT_EQ(Row(4), "rrrrr4" + std::string(74, ' '));
  EXPECT_EQ(Row(5), "rrrrr6" + std::string(74, ' '));  // row 5's content is lost
  EXPECT_EQ(Row(9), "rrrrr10" + std::string(73, ' '));
  // The row scrolled in takes the colours in force now, 14 on 1 or 1Eh, although the rows around
  // it were written in 07h.
  EXPECT_TRUE(RowIs(10, (Cell{0x20, 0x1E})));
  EXPECT_EQ(Row(11), "rrrrr11" + std::string(73, ' '));
  EXPECT_EQ(Cursor(), (Position{10, 1}));
}

TEST_F(TextScreenTest, OneRowWindowIsSimplyBlanked) {
  // Rows 4 and 6 are marked to show that a band of one row, which has nothing to move up, does not
  // draw from or spill into its neighbours. The display still gets a scroll notice, with the same
  // row as top and bottom.
  Mark(4, 6, 'r');
  Screen().SetTextWindow(5, 5);
  Screen().PrintText("abc", true);
  EXPECT_TRUE(RowIs(5, kBlank));
  EXPECT_EQ(Row(4), "rrrrr4" + std::string(74, ' '));
  EXPECT_EQ(Row(6), "rrrrr6" + std::string(74, ' '));
  EXPECT_EQ(Cursor(), (Position{5, 1}));
  EXPECT_THAT(display_.scrolls, ElementsAre(std::pair{5, 5}));
}

TEST_F(TextScreenTest, NewLineOnRow25ScrollsTheWindowAndKeepsRow25) {
  Mark(1, 24, 'r');
  Screen().SetCursor(25, 1);
  // Row 25 lies below the default window of 1 to 24. Ending a line there cannot move down, so the
  // window scrolls once, the cursor lands on its bottom row 24, and the text on row 25 stays put.
  Screen().PrintText("on 25", true);
  EXPECT_EQ(Row(25), "on 25" + std::string(75, ' '));
  EXPECT_EQ(Row(1), "rrrrr2" + std::string(74, ' '));
  EXPECT_TRUE(RowIs(24, kBlank));
  EXPECT_EQ(Cursor(), (Position{24, 1}));
  EXPECT_EQ(Screen().ScrollCount(), 1);
}

// ---- The fit rule ----------------------------------------------------------------------

struct FitCase {
  const char* name;
  int start_column;
  std::size_t length;
  Position first_byte;  // where the item's first byte lands
  Position cursor;      // after the item
  friend void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name; }
};

class FitRuleTest : public TextScreenTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(FitRuleTest, ItemStartsWhereItFits) {
  const FitCase& c = GetParam();
  // Column 81 is among the cases, and SetCursor rejects it; PlaceCursor accepts the pending column
  // directly.
  Screen().PlaceCursor(5, c.start_column);
  const std::string item = Pattern(c.length);
  Screen().PrintText(item, false);
  EXPECT_EQ(Cursor(), c.cursor);
  // An empty item puts down no byte, so there is no cell to look at.
  if (c.length > 0) {
    EXPECT_EQ(At(c.first_byte.row, c.first_byte.column).character, item[0]);
  }
}

// An item stays on the row when start + length - 1 is at most 80. Fifteen bytes from column 66 end
// at 80 and stay; from column 67 they would end at 81 and go to row 6. From column 1 no new line
// comes first, however long the item: 100 bytes fill row 5 and put 20 on row 6, giving (6,21). An
// empty item does not resolve the pending column.
INSTANTIATE_TEST_SUITE_P(Table, FitRuleTest,
                         ::testing::Values(FitCase{"FifteenFromColumn66EndsInColumn80", 66, 15, {5, 66}, {5, 81}},
                                           FitCase{"FifteenFromColumn67StartsOnNextRow", 67, 15, {6, 1}, {6, 16}},
                                           FitCase{
                                               "HundredFromColumn1WrapsWithoutNewLineFirst", 1, 100, {5, 1}, {6, 21}},
                                           FitCase{"EightyFromColumn2StartsOnNextRow", 2, 80, {6, 1}, {6, 81}},
                                           FitCase{"EightyFromColumn1Fits", 1, 80, {5, 1}, {5, 81}},
                                           FitCase{"OneByteInColumn80Fits", 80, 1, {5, 80}, {5, 81}},
                                           FitCase{"TwoBytesInColumn80StartOnNextRow", 80, 2, {6, 1}, {6, 3}},
                                           FitCase{"OneByteAtPendingStartsOnNextRow", 81, 1, {6, 1}, {6, 2}},
                                           FitCase{"EmptyItemAtPendingStays", 81, 0, {5, 81}, {5, 81}}),
                         ::testing::PrintToStringParamName());

TEST_F(TextScreenTest, FitRuleCountsControlCodesAsBytesOfTheItem) {
  Screen().PlaceCursor(5, 70);
  // The three glyphs before the carriage return would fit by themselves, but the rule weighs the
  // whole item, so it starts on row 6. The return then moves to row 7, where eight letters leave
  // the cursor in column 9.
  Screen().PrintText(std::string("abc\r") + Pattern(8), false);  // 12 bytes, 11 columns left
  EXPECT_EQ(At(6, 1).character, 'a');
  EXPECT_EQ(Cursor(), (Position{7, 9}));
}

// ---- Control codes ---------------------------------------------------------------------

struct TabCase {
  const char* name;
  int start_column;
  Position cursor;
  int spaces;
  friend void PrintTo(const TabCase& c, std::ostream* out) { *out << c.name; }
};

class TabTest : public TextScreenTest, public ::testing::WithParamInterface<TabCase> {};

TEST_P(TabTest, ShowsSpacesToTheNextStop) {
  const TabCase& c = GetParam();
  // Colours 2 on 4 give 42h, so spaces written by the tab can be told from untouched blanks, which
  // hold 07h.
  Screen().SetColours(2, 4, 0);
  Screen().PlaceCursor(5, c.start_column);
  Screen().PrintText("\t", false);
  EXPECT_EQ(Cursor(), c.cursor);
  // The spaces are shown in the current attribute, ending just before the cursor.
  int shown = 0;
  // Row 6 is counted as well, because a tab at the pending column of row 5 puts its spaces there.
  for (int row = 5; row <= 6; ++row) {
    for (int column = 1; column <= 80; ++column) shown += At(row, column) == (Cell{0x20, 0x42}) ? 1 : 0;
  }
  EXPECT_EQ(shown, c.spaces);
  const int last = c.cursor.column - 1;
  EXPECT_EQ(At(c.cursor.row, last), (Cell{0x20, 0x42}));
}

// Stops lie at columns 1, 9, 17 and so on up to 73, and a tab shows 8 - (column - 1) % 8 spaces.
// Column 8 gives 8 - 7 = 1 and column 9 gives the full 8. From column 73 the eight spaces reach
// the row's end and leave it pending at 81. From 81 a new line comes first, so the spaces begin at
// (6,1).
INSTANTIATE_TEST_SUITE_P(Table, TabTest,
                         ::testing::Values(TabCase{"FromColumn1EightSpaces", 1, {5, 9}, 8},
                                           TabCase{"FromColumn8OneSpace", 8, {5, 9}, 1},
                                           TabCase{"FromStopToNextStop", 9, {5, 17}, 8},
                                           TabCase{"FromColumn72", 72, {5, 73}, 1},
                                           TabCase{"FromColumn73ToPending", 73, {5, 81}, 8},
                                           TabCase{"FromColumn80OneSpaceToPending", 80, {5, 81}, 1},
                                           TabCase{"FromPendingOnTheNextRow", 81, {6, 9}, 8}),
                         ::testing::PrintToStringParamName());

// One cursor code, sent as a text of a single byte, with the place before and after it.
struct MoveCase {
  const char* name;
  char code;
  Position from;
  Position to;
  friend void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.name; }
};

class CursorCodeTest : public TextScreenTest, public ::testing::WithParamInterface<MoveCase> {};

// Window rows 5 to 10 throughout.
TEST_P(CursorCodeTest, MovesTheCursorWithoutTouchingCells) {
  const MoveCase& c = GetParam();
  Screen().SetTextWindow(5, 10);
  // Start places outside the window, such as (11,3), are refused by SetCursor, so the cursor is
  // placed without that check.
  Screen().PlaceCursor(c.from.row, c.from.column);
  Screen().PrintText(std::string(1, c.code), false);
  EXPECT_EQ(Cursor(), c.to);
  for (int row = 1; row <= 25; ++row) EXPECT_TRUE(RowIs(row, kBlank)) << "row " << row;
  EXPECT_EQ(Screen().ScrollCount(), 0);
}

// Code 28 goes right, 29 left, 30 up, 31 down and 11 to the window's top left. Up and down act
// only on window rows and stop at its edges, so a cursor on row 4 or 11 does not step into the
// window 5 to 10. Right and left change rows only inside the window: (7,80) goes on to (8,1),
// while (10,80) and (25,80) stay. Within a row, right works outside the window too. None of these
// moves scrolls.
INSTANTIATE_TEST_SUITE_P(
    Table, CursorCodeTest,
    ::testing::Values(
        MoveCase{"RightInsideRow", 28, {7, 10}, {7, 11}}, MoveCase{"RightFromColumn80ToNextRow", 28, {7, 80}, {8, 1}},
        MoveCase{"RightFromColumn80OnBottomRowStays", 28, {10, 80}, {10, 80}},
        MoveCase{"RightFromColumn80OutsideWindowStays", 28, {25, 80}, {25, 80}},
        MoveCase{"RightOutsideWindowInsideRow", 28, {25, 3}, {25, 4}}, MoveCase{"LeftInsideRow", 29, {7, 10}, {7, 9}},
        MoveCase{"LeftFromColumn1ToRowAbove", 29, {7, 1}, {6, 80}},
        MoveCase{"LeftFromColumn1OnTopRowStays", 29, {5, 1}, {5, 1}},
        MoveCase{"LeftFromColumn1BelowWindowStays", 29, {25, 1}, {25, 1}},
        MoveCase{"LeftFromColumn1AboveWindowStays", 29, {3, 1}, {3, 1}}, MoveCase{"UpInsideWindow", 30, {7, 3}, {6, 3}},
        MoveCase{"UpOnTopRowStays", 30, {5, 3}, {5, 3}}, MoveCase{"UpOutsideWindowStays", 30, {25, 3}, {25, 3}},
        MoveCase{"UpJustBelowWindowStays", 30, {11, 3}, {11, 3}}, MoveCase{"DownInsideWindow", 31, {7, 3}, {8, 3}},
        MoveCase{"DownOnBottomRowNeverScrolls", 31, {10, 3}, {10, 3}},
        MoveCase{"DownOutsideWindowStays", 31, {25, 3}, {25, 3}},
        MoveCase{"DownJustAboveWindowStays", 31, {4, 3}, {4, 3}}, MoveCase{"HomeToWindowTop", 11, {8, 30}, {5, 1}},
        MoveCase{"HomeFromRow25", 11, {25, 30}, {5, 1}}),
    ::testing::PrintToStringParamName());

TEST_F(TextScreenTest, LineFeedAndCarriageReturnEachMakeANewLine) {
  // A carriage return followed by a line feed counts as two new lines, which is why row 4 stays
  // empty and 'd' lands on row 5.
  Screen().PrintText("a\nb\rc\r\nd", false);
  EXPECT_EQ(At(1, 1).character, 'a');
  EXPECT_EQ(At(2, 1).character, 'b');
  EXPECT_EQ(At(3, 1).character, 'c');
  EXPECT_TRUE(RowIs(4, kBlank));
  EXPECT_EQ(At(5, 1).character, 'd');
  EXPECT_EQ(Cursor(), (Position{5, 2}));
}

TEST_F(TextScreenTest, FormFeedInsideATextClearsTheWindowAndRow25) {
  Mark(1, 25, 'r');
  Screen().SetTextWindow(1, 20);
  Screen().SetColours(14, 0, 0);
  // The form feed acts in the middle of the item: "AB" is wiped and "CD" starts again at the
  // window's top left. Row 25 is blanked although it is outside the window, while rows 21 to 24
  // between them keep their text.
  Screen().PrintText("AB\fCD", false);
  EXPECT_EQ(Row(1), "CD" + std::string(78, ' '));
  for (int row = 2; row <= 20; ++row) EXPECT_TRUE(RowIs(row, (Cell{0x20, 0x0E}))) << "row " << row;
  EXPECT_EQ(Row(21), "rrrrr21" + std::string(73, ' '));
  EXPECT_EQ(Row(24), "rrrrr24" + std::string(73, ' '));
  EXPECT_TRUE(RowIs(25, (Cell{0x20, 0x0E})));
  EXPECT_EQ(Cursor(), (Position{1, 3}));
}

// Every code without an action, 8 and 27 among them, is a glyph: stored, cursor on by one.
TEST_F(TextScreenTest, EveryOtherCodeIsShownAsItsGlyph) {
  // The codes that do something instead of showing: 7, 9 to 13 and 28 to 31. The loop skips these
  // and expects a glyph for the rest, including code 0.
  const std::string acting = std::string("\a\t\n\v\f\r") + "\x1c\x1d\x1e\x1f";
  for (int code = 0; code < 256; ++code) {
    const char byte = static_cast<char>(code);
    if (acting.find(byte) != std::string::npos) continue;
    Screen().PlaceCursor(3, 10);
    // Built with an explicit length, so code 0 is a text of one byte rather than an empty one.
    Screen().PrintText(std::string(1, byte), false);
    EXPECT_EQ(At(3, 10).character, code) << "code " << code;
    EXPECT_EQ(Cursor(), (Position{3, 11})) << "code " << code;
  }
}

// Runs of glyphs go into the cells many at a time: every start column and length
// over a row, of high bytes and (in the second round) glyph codes below 20h among
// them, gives each cell its own byte in the current attribute and leaves the cells
// after the run alone.
TEST_F(TextScreenTest, GlyphRunsPutEachByteInItsCellWhereverTheyStart) {
  Screen().SetColours(28, 12, 0);  // 0xCC: the attribute's high bit set
  for (const bool low_codes : {false, true}) {
    for (int start = 1; start <= 18; ++start) {
      // The length stops where the run ends exactly in column 80. One byte more would not fit, and
      // the item would move to the next row instead of testing this one. Length 0 is included and
      // must change nothing.
      for (int length = 0; start + length <= 81; ++length) {
        std::string text;
        for (int i = 0; i < length; ++i) {
          // 80h and above test the lanes' unsigned compare; 01h and 1Bh show as glyphs
          // but end a run of the fast copy.
          const int code = low_codes && i % 11 == 4   ? 0x01
                           : low_codes && i % 13 == 7 ? 0x1B
                                                      : 0x7E + (start + 5 * i) % 0x82;
          text += static_cast<char>(code);
        }
        // Wipes the previous run; without it a longer run's leftovers would fail the check of the
        // cell after this one.
        Screen().ClearWindow();
        Screen().PlaceCursor(5, start);
        Screen().PrintText(text, false);
        const std::string where =
            "start " + std::to_string(start) + ", length " + std::to_string(length) + (low_codes ? ", low codes" : "");
        for (int i = 0; i < length; ++i) {
          // Plain char may be signed, so the byte is made unsigned before it is compared with the
          // stored character. A failed ASSERT ends the test at the first wrong cell instead of
          // reporting each later combination.
          ASSERT_EQ(At(5, start + i), (Cell{static_cast<std::uint8_t>(text[i]), 0xCC})) << where << ", byte " << i;
        }
        // A run that ends in column 80 has no cell after it on the row.
        if (start + length <= 80) {
          ASSERT_EQ(At(5, start + length), (Cell{0x20, 0xCC})) << where;
        }
        ASSERT_EQ(Cursor(), (Position{5, start + length})) << where;
      }
    }
  }
}

TEST_F(TextScreenTest, BackspaceAndEscapeDoNotMoveTheCursorBack) {
  Screen().PrintText("ab\bc\x1b", false);
  // Codes 8 and 27 each take a cell like a letter does, so five bytes fill five cells and leave
  // the cursor in column 6.
  EXPECT_EQ(Row(1).substr(0, 5), "ab\bc\x1b");
  EXPECT_EQ(Cursor(), (Position{1, 6}));
}

TEST_F(TextScreenTest, BellCodeRingsTheGivenBellAndTheCursorStays) {
  int rung = 0;
  ScreenOptions options;
  // A bell given in the options replaces the display's own, so the display must count none. The
  // byte also takes up no cell: 'b' follows 'a' directly.
  options.ring_bell = [&] { ++rung; };
  Start(options);
  Screen().PrintText("a\ab", false);
  EXPECT_EQ(rung, 1);
  EXPECT_EQ(display_.bells, 0);
  EXPECT_EQ(Row(1).substr(0, 3), "ab ");
  EXPECT_EQ(Cursor(), (Position{1, 3}));
}

TEST_F(TextScreenTest, BellCodeUsesTheDisplaysBellWithoutAGivenOne) {
  // The code inside a text and the direct call lead to the same bell, so together they ring twice.
  Screen().PrintText("\a", false);
  Screen().RingBell();
  EXPECT_EQ(display_.bells, 2);
  EXPECT_EQ(Cursor(), (Position{1, 1}));
}

// ---- PrintNumber ---------------------------------------------------------------------

TEST_F(TextScreenTest, PrintNumberOneThenTwoHundredLeavesCursorInColumn9) {
  // A number is printed with a place for its sign in front and a blank behind: \" 1 \" takes 3
  // cells and \" 200 \" takes 5, so the cursor stands in column 9.
  Screen().PrintNumber(1.0f);
  Screen().PrintNumber(200.0f);
  EXPECT_EQ(Row(1).substr(0, 9), " 1  200  ");
  EXPECT_EQ(Cursor(), (Position{1, 9}));
}

TEST_F(TextScreenTest, PrintNumberAppliesTheFitRuleToItsWholeItemWithTheTrailingBlank) {
  Screen().PlaceCursor(2, 78);
  Screen().PrintNumber(1.0f);  // three characters: columns 78 to 80
  EXPECT_EQ(Cursor(), (Position{2, 81}));
  Screen().PlaceCursor(4, 79);
  // The item \"-1 \" is three characters long. From column 79 it would end in column 81 because of
  // its trailing blank, so the whole number moves to row 5 although its visible part would have
  // fitted.
  Screen().PrintNumber(-1.0f);
  EXPECT_EQ(Row(5).substr(0, 3), "-1 ");
  EXPECT_EQ(Cursor(), (Position{5, 4}));
}

TEST_F(TextScreenTest, PrintNumberNeverEndsTheLineAndUsesTheCurrentColours) {
  Screen().SetColours(15, 1, 0);
  Screen().PrintNumber(0.5f);
  // A value below one is shown without a zero before the point, so the point stands in column 2,
  // after the sign place.
  EXPECT_EQ(Row(1).substr(0, 4), " .5 ");
  EXPECT_EQ(At(1, 2), (Cell{'.', 0x1F}));
  EXPECT_EQ(Cursor(), (Position{1, 5}));
}

// ---- ClearWindow ----------------------------------------------------------------------

TEST_F(TextScreenTest, ClearWindowKeepsRowsBelowTheWindowAndBlanksRow25) {
  Mark(1, 25, 'r');
  // Rows 21 to 24 lie between the window and row 25. Clearing must pass over them and still blank
  // row 25, in the new colours 1Eh.
  Screen().SetTextWindow(1, 20);
  Screen().SetColours(14, 1, 1);
  Screen().SetCursor(12, 40);
  Screen().ClearWindow();
  for (int row = 1; row <= 20; ++row) EXPECT_TRUE(RowIs(row, (Cell{0x20, 0x1E}))) << "row " << row;
  for (int row = 21; row <= 24; ++row) EXPECT_EQ(Row(row), "rrrrr" + std::to_string(row) + std::string(73, ' '));
  EXPECT_TRUE(RowIs(25, (Cell{0x20, 0x1E})));
  EXPECT_EQ(Cursor(), (Position{1, 1}));
  EXPECT_EQ(Screen().Border(), 1);
}

// While the labels are shown, clearing does not leave row 25 blank: the label text is drawn again,
// with 15 on 4 as 4Fh. The tenth field begins in column 73, so its two digits are in columns 73
// and 74.
TEST_F(TextScreenTest, ClearWindowRedrawsShownKeyLabelsInTheCurrentColours) {
  Screen().ShowKeyLabels(true);
  Screen().SetColours(15, 4, 0);
  Screen().ClearWindow();
  EXPECT_EQ(At(25, 1), (Cell{'1', 0x4F}));
  EXPECT_EQ(At(25, 2), (Cell{0x20, 0x4F}));
  EXPECT_EQ(At(25, 73), (Cell{'1', 0x4F}));
  EXPECT_EQ(At(25, 74), (Cell{'0', 0x4F}));
}

TEST_F(TextScreenTest, ClearWindowStartsTheCursorAtTheWindowTop) {
  Screen().SetTextWindow(5, 10);
  // The line end moves the cursor to row 6, so the check would fail if clearing left the cursor
  // where it was.
  Screen().PrintText("x", true);
  Screen().ClearWindow();
  EXPECT_EQ(Cursor(), (Position{5, 1}));
}

// ---- Argument checks ---------------------------------------------------------------

struct CheckCase {
  const char* name;
  void (*call)(TextScreen&);
  bool raises;
  friend void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }
};

class ArgumentCheckTest : public TextScreenTest, public ::testing::WithParamInterface<CheckCase> {};

// What a rejected call must leave as it was: cursor, window, colours and the whole cell array. The
// scroll count is not part of it.
struct ScreenState {
  Position cursor;
  int top, bottom, foreground, background, border;
  std::uint8_t attribute;
  std::array<Cell, ScreenImage::kRows * ScreenImage::kMaxColumns> cells;
  friend bool operator==(const ScreenState&, const ScreenState&) = default;
};

// The cells are copied by value, so a snapshot taken before a call stays unaffected by what the
// call does.
ScreenState StateOf(const TextScreen& screen) {
  return {{screen.CursorRow(), screen.CursorColumn()},
          screen.WindowTop(),
          screen.WindowBottom(),
          screen.Foreground(),
          screen.Background(),
          screen.Border(),
          screen.Attribute(),
          screen.Image().cells};
}

// With the window on rows 1 to 20, colours 14 on 1, cursor (12, 40).
TEST_P(ArgumentCheckTest, RaisesIllegalFunctionCallAndChangesNothing) {
  // Gives each row its own text, so that a call which cleared or scrolled before raising would
  // show in the comparison.
  Mark(1, 25, 'r');
  Screen().SetTextWindow(1, 20);
  Screen().SetColours(14, 1, 2);
  Screen().SetCursor(12, 40);
  const ScreenState before = StateOf(Screen());
  // Accepted arguments are only checked for not raising; what those calls do is covered by other
  // tests.
  if (!GetParam().raises) {
    EXPECT_NO_THROW(GetParam().call(Screen()));
    return;
  }
  try {
    GetParam().call(Screen());
    // Records the failure without leaving the test, so the state is compared even when nothing was
    // raised.
    ADD_FAILURE() << "no RunTimeError";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Number(), error::kIllegalFunctionCall);
  }
  EXPECT_TRUE(StateOf(Screen()) == before);
}

// The cursor may stand on the window's rows 1 to 20 and also on row 25, but not on row 21 just
// below the window. Foregrounds run from 0 to 31, backgrounds and borders from 0 to 15. Foreground
// 256 would become a valid 0 if it were cut to a byte first, so the check must see the full
// integer. The cases with one bad value among good ones also show that nothing is stored before
// the others are checked.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentCheckTest,
    ::testing::Values(CheckCase{"CursorRow25Column1WithWindow1To20", [](TextScreen& s) { s.SetCursor(25, 1); }, false},
                      CheckCase{"CursorRow20Column80", [](TextScreen& s) { s.SetCursor(20, 80); }, false},
                      CheckCase{"CursorRow21BelowWindow", [](TextScreen& s) { s.SetCursor(21, 1); }, true},
                      CheckCase{"CursorColumn81", [](TextScreen& s) { s.SetCursor(1, 81); }, true},
                      CheckCase{"CursorRow0", [](TextScreen& s) { s.SetCursor(0, 1); }, true},
                      CheckCase{"CursorColumn0", [](TextScreen& s) { s.SetCursor(1, 0); }, true},
                      CheckCase{"CursorNegativeRow", [](TextScreen& s) { s.SetCursor(-1, 1); }, true},
                      CheckCase{"CursorRow256", [](TextScreen& s) { s.SetCursor(256, 1); }, true},
                      CheckCase{"CursorRow26", [](TextScreen& s) { s.SetCursor(26, 1); }, true},
                      CheckCase{"Window1To25", [](TextScreen& s) { s.SetTextWindow(1, 25); }, false},
                      CheckCase{"WindowOneRow", [](TextScreen& s) { s.SetTextWindow(10, 10); }, false},
                      CheckCase{"WindowTop0", [](TextScreen& s) { s.SetTextWindow(0, 10); }, true},
                      CheckCase{"WindowTopBelowBottom", [](TextScreen& s) { s.SetTextWindow(11, 10); }, true},
                      CheckCase{"WindowBottom26", [](TextScreen& s) { s.SetTextWindow(1, 26); }, true},
                      CheckCase{"WindowNegative", [](TextScreen& s) { s.SetTextWindow(-5, 10); }, true},
                      CheckCase{"Foreground31", [](TextScreen& s) { s.SetColours(31); }, false},
                      CheckCase{"Foreground32", [](TextScreen& s) { s.SetColours(32); }, true},
                      CheckCase{"ForegroundNegative", [](TextScreen& s) { s.SetColours(-1); }, true},
                      CheckCase{"AllFifteen", [](TextScreen& s) { s.SetColours(31, 15, 15); }, false},
                      CheckCase{"Background16", [](TextScreen& s) { s.SetColours(7, 16, 0); }, true},
                      CheckCase{"Border16", [](TextScreen& s) { s.SetColours(7, 0, 16); }, true},
                      CheckCase{"BackgroundNegative", [](TextScreen& s) { s.SetColours(7, -1, 0); }, true},
                      CheckCase{"Foreground32WithValidOthers", [](TextScreen& s) { s.SetColours(32, 0, 0); }, true},
                      CheckCase{"Foreground256", [](TextScreen& s) { s.SetColours(256, 0, 0); }, true}),
    ::testing::PrintToStringParamName());

TEST_F(TextScreenTest, RaisedErrorNamesTheCallersPlace) {
  const Where here = Where::current();
  // Runs a call and returns the line its error names. Zero means that nothing was raised, and it
  // cannot match a real line.
  const auto place_of = [&](auto call) {
    try {
      call();
    } catch (const RunTimeError& error) {
      return error.CalledFrom().line();
    }
    return 0u;
  };
  EXPECT_EQ(place_of([&] { Screen().SetCursor(0, 1, here); }), here.line());
  EXPECT_EQ(place_of([&] { Screen().SetColours(32, here); }), here.line());
  EXPECT_EQ(place_of([&] { Screen().SetColours(7, 16, 0, here); }), here.line());
  EXPECT_EQ(place_of([&] { Screen().SetTextWindow(0, 10, here); }), here.line());
  // Must stay directly above the call it describes, since the expected line is counted from here.
  // Anything inserted between the two lines, even a comment, makes the test fail. The default
  // argument is evaluated where the call is written, so it names this test and not the screen's
  // code.
  const unsigned line = __LINE__ + 1;
  EXPECT_EQ(place_of([&] { Screen().SetCursor(0, 1); }), line);  // the default: the call itself
}

// ---- Colours ----------------------------------------------------------------------

struct ColourCase {
  const char* name;
  int foreground;
  int background;
  std::uint8_t attribute;
  friend void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.name; }
};

class ColourTest : public TextScreenTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ColourTest, AttributeOfPrintedClearedAndScrolledInCells) {
  const ColourCase& c = GetParam();
  Screen().SetColours(c.foreground, c.background, 0);
  EXPECT_EQ(Screen().Attribute(), c.attribute);
  // The background is reported as it was given, even where the attribute can show only part of it:
  // 9 stays 9 while the cell shows 1.
  EXPECT_EQ(Screen().Background(), c.background);
  Screen().ClearWindow();
  EXPECT_TRUE(RowIs(1, (Cell{0x20, c.attribute})));
  EXPECT_TRUE(RowIs(25, (Cell{0x20, c.attribute})));
  Screen().PrintText("x", false);
  EXPECT_EQ(At(1, 1), (Cell{'x', c.attribute}));
}

// The low four bits are the foreground modulo 16, the next three the background modulo 8, and the
// top bit is set for foregrounds from 16 up. Foreground 31 gives Fh plus 80h, so 8Fh; background 9
// is reduced to 1, so 7 on 9 gives 17h. For 28 on 12 the parts are Ch, 40h and 80h, together CCh.
INSTANTIATE_TEST_SUITE_P(Table, ColourTest,
                         ::testing::Values(ColourCase{"Default", 7, 0, 0x07},
                                           ColourCase{"Foreground31BlinksBrightWhite", 31, 0, 0x8F},
                                           ColourCase{"Foreground16BlinksBlack", 16, 0, 0x80},
                                           ColourCase{"BrightWhiteOnGrey", 15, 7, 0x7F},
                                           ColourCase{"Background9ShowsAsBlue", 7, 9, 0x17},
                                           ColourCase{"Background15ShowsAsGrey", 14, 15, 0x7E},
                                           ColourCase{"BlinkingLightRedOnRed", 28, 12, 0xCC}),
                         ::testing::PrintToStringParamName());

// With one argument only the foreground is replaced. The attribute must still be built from the
// kept background, 14 on 1 as 1Eh.
TEST_F(TextScreenTest, OneArgumentColoursKeepBackgroundAndBorder) {
  Screen().SetColours(7, 1, 3);
  Screen().SetColours(14);
  EXPECT_EQ(Screen().Foreground(), 14);
  EXPECT_EQ(Screen().Background(), 1);
  EXPECT_EQ(Screen().Border(), 3);
  EXPECT_EQ(Screen().Attribute(), 0x1E);
}

TEST_F(TextScreenTest, CellsOnTheScreenKeepTheirColoursWhenColoursChange) {
  Screen().SetColours(12, 1, 1);
  Screen().PrintText("a", false);
  Screen().SetColours(7, 0, 0);
  // Each cell carries its own attribute, 12 on 1 as 1Ch, so a later colour change does not reach
  // it.
  EXPECT_EQ(At(1, 1), (Cell{'a', 0x1C}));
}

// The colours asked for on a monochrome screen and the background that is expected to remain.
struct MonochromeCase {
  const char* name;
  int foreground;
  int background;
  int stored_background;
  friend void PrintTo(const MonochromeCase& c, std::ostream* out) { *out << c.name; }
};

class MonochromeTest : public TextScreenTest, public ::testing::WithParamInterface<MonochromeCase> {};

TEST_P(MonochromeTest, KeepsABackgroundOnlyForReverseVideo) {
  const MonochromeCase& c = GetParam();
  ScreenOptions options;
  options.monochrome = true;
  Start(options);
  Screen().SetColours(c.foreground, c.background, 0);
  EXPECT_EQ(Screen().Background(), c.stored_background);
  // Bits 4 to 6 of the attribute hold the background, so a stored 15 is seen there as 15 % 8 = 7.
  EXPECT_EQ((Screen().Attribute() >> 4) & 7, c.stored_background % 8);
}

// A background survives only when the foreground is black once brightness and blinking are dropped
// (0, 8, 16) and the background is 7 or 15. Any other pair in the table falls back to background
// 0: 7 on 7 does, and so does 0 on 1.
INSTANTIATE_TEST_SUITE_P(Table, MonochromeTest,
                         ::testing::Values(MonochromeCase{"BlackOnGreyIsReverse", 0, 7, 7},
                                           MonochromeCase{"DarkGreyOnWhiteIsReverse", 8, 15, 15},
                                           MonochromeCase{"BlinkingBlackOnGreyIsReverse", 16, 7, 7},
                                           MonochromeCase{"GreyOnBlueBecomesBlack", 7, 1, 0},
                                           MonochromeCase{"BlackOnBlueBecomesBlack", 0, 1, 0},
                                           MonochromeCase{"GreyOnGreyBecomesBlack", 7, 7, 0},
                                           MonochromeCase{"BlackBackgroundStays", 15, 0, 0}),
                         ::testing::PrintToStringParamName());

TEST_F(TextScreenTest, ColourDisplayKeepsEveryBackground) {
  Screen().SetColours(7, 1, 0);
  EXPECT_EQ(Screen().Background(), 1);
}

// ---- SetTextWindow ----------------------------------------------------------------

TEST_F(TextScreenTest, SetTextWindowMovesCursorToTopRowAndChangesNoCell) {
  Mark(1, 25, 'r');
  // A copy rather than a reference, since comparing the image with itself would prove nothing.
  const auto cells = Image().cells;
  Screen().SetTextWindow(3, 12);
  EXPECT_EQ(Cursor(), (Position{3, 1}));
  EXPECT_EQ(Screen().WindowTop(), 3);
  EXPECT_EQ(Screen().WindowBottom(), 12);
  EXPECT_TRUE(Image().cells == cells);
  EXPECT_EQ(Screen().ScrollCount(), 0);
}

TEST_F(TextScreenTest, WindowReachingRow25ScrollsRow25) {
  Mark(1, 25, 'r');
  // With the labels hidden the window may include row 25, which then scrolls like any other row:
  // its text moves up to row 24 and the cursor stays on the bottom row.
  Screen().SetTextWindow(20, 25);
  Screen().SetCursor(25, 1);
  Screen().NewLine();
  EXPECT_EQ(Row(24), "rrrrr25" + std::string(73, ' '));
  EXPECT_TRUE(RowIs(25, kBlank));
  EXPECT_EQ(Cursor(), (Position{25, 1}));
}

// ---- Key-label row -----------------------------------------------------------------

TEST_F(TextScreenTest, KeyLabelsShowTenNumberedFieldsInTheCurrentColours) {
  Screen().SetColours(0, 7, 0);
  Screen().SetCursor(10, 5);
  Screen().ShowKeyLabels(true);
  std::string expected;
  // Ten fields of eight columns make up the 80-column row. The number stands at the field's left
  // edge, so \"10\" is followed by six blanks and the others by seven.
  for (int field = 1; field <= 10; ++field) {
    std::string label = std::to_string(field);
    expected += label + std::string(8 - label.size(), ' ');
  }
  EXPECT_EQ(Row(25), expected);
  for (int column = 1; column <= 80; ++column) EXPECT_EQ(At(25, column).attribute, 0x70);
  // Field n starts in column 8n - 7: column 1 for the first, 9 for the second and 65 for the
  // ninth.
  for (int field = 1; field <= 9; ++field) EXPECT_EQ(At(25, 8 * field - 7).character, '0' + field);
  EXPECT_EQ(At(25, 73).character, '1');
  EXPECT_EQ(At(25, 74).character, '0');
  // Drawing the labels must not move the cursor, although they are written on another row.
  EXPECT_EQ(Cursor(), (Position{10, 5}));
  EXPECT_TRUE(Screen().KeyLabelsShown());
}

TEST_F(TextScreenTest, HidingKeyLabelsClearsRow25InTheCurrentColours) {
  Screen().ShowKeyLabels(true);
  // Colours change between showing and hiding, which proves that the row is blanked in the colours
  // in force at the time of hiding.
  Screen().SetColours(14, 1, 0);
  Screen().ShowKeyLabels(false);
  EXPECT_TRUE(RowIs(25, (Cell{0x20, 0x1E})));
  EXPECT_FALSE(Screen().KeyLabelsShown());
}

TEST_F(TextScreenTest, HidingKeyLabelsThatAreNotShownLeavesRow25) {
  Mark(25, 25, 'r');
  // Hiding clears row 25 only if labels are there to remove; otherwise text a program has put on
  // that row would be lost.
  Screen().ShowKeyLabels(false);
  EXPECT_EQ(Row(25), "rrrrr25" + std::string(73, ' '));
}

// While labels are shown, row 25 is closed both to the cursor and to a window that would reach it.
// A window down to row 24 is still allowed, and hiding the labels opens the row again.
TEST_F(TextScreenTest, ShownKeyLabelsHoldRow25AgainstCursorAndWindow) {
  Screen().ShowKeyLabels(true);
  EXPECT_THROW(Screen().SetCursor(25, 1), RunTimeError);
  EXPECT_THROW(Screen().SetTextWindow(1, 25), RunTimeError);
  EXPECT_NO_THROW(Screen().SetTextWindow(1, 24));
  Screen().ShowKeyLabels(false);
  EXPECT_NO_THROW(Screen().SetCursor(25, 1));
  EXPECT_NO_THROW(Screen().SetTextWindow(1, 25));
}

// ---- 40 columns ---------------------------------------------------------------------

class FortyColumnTest : public TextScreenTest {
 protected:
  FortyColumnTest() {
    ScreenOptions options;
    options.columns = 40;
    Start(options);
  }
};

TEST_F(FortyColumnTest, PendingColumnIs41) {
  EXPECT_EQ(Screen().Columns(), 40);
  EXPECT_EQ(Image().columns, 40);
  Screen().PrintText(Pattern(40), false);
  EXPECT_EQ(Cursor(), (Position{1, 41}));
  Screen().PrintText("z", false);
  EXPECT_EQ(At(2, 1).character, 'z');
  // The cell array is laid out for the widest screen, so column 41 can be read even here. It shows
  // that the byte after the pending column went to row 2 and was not stored past the edge.
  EXPECT_EQ(At(1, 41).character, 0x20);  // nothing beyond the width
}

// The same rule with 40 as the limit: 26 + 15 - 1 = 40 fits, 27 + 15 - 1 = 41 does not, so the
// second item starts on row 6 and ends before column 16.
TEST_F(FortyColumnTest, FitRuleCountsForty) {
  Screen().PlaceCursor(3, 26);
  Screen().PrintText(Pattern(15), false);  // columns 26 to 40
  EXPECT_EQ(Cursor(), (Position{3, 41}));
  Screen().PlaceCursor(5, 27);
  Screen().PrintText(Pattern(15), false);
  EXPECT_EQ(Cursor(), (Position{6, 16}));
}

TEST_F(FortyColumnTest, CursorColumn41IsInvalid) {
  EXPECT_NO_THROW(Screen().SetCursor(1, 40));
  EXPECT_THROW(Screen().SetCursor(1, 41), RunTimeError);
}

// The stop after column 33 would be 41, which here is the pending column.
TEST_F(FortyColumnTest, TabFromColumn33GoesToPending) {
  Screen().PlaceCursor(1, 33);
  Screen().PrintText("\t", false);
  EXPECT_EQ(Cursor(), (Position{1, 41}));
}

// Going right from the last column and then left from the first returns to the same place, with 40
// as the edge in both directions.
TEST_F(FortyColumnTest, CursorCodesWrapAtColumn40) {
  Screen().PlaceCursor(5, 40);
  Screen().PrintText("\x1c", false);
  EXPECT_EQ(Cursor(), (Position{6, 1}));
  Screen().PrintText("\x1d", false);
  EXPECT_EQ(Cursor(), (Position{5, 40}));
}

TEST_F(FortyColumnTest, KeyLabelsShowTheFieldsThatFit) {
  Screen().ShowKeyLabels(true);
  // Fields keep their width of eight, so 40 / 8 = 5 of them are shown and the rest are left out
  // rather than squeezed.
  EXPECT_EQ(Row(25), "1       2       3       4       5       ");
}

// ---- Redirected standard output -----------------------------------------------------

class RedirectedTest : public TextScreenTest {
 protected:
  RedirectedTest() {
    ScreenOptions options;
    options.redirected_output = &output_;
    Start(options);
  }
  StringOutput output_;
};

// Printed text and numbers bypass the screen completely: the cells stay blank and the cursor stays
// at its start place, while the stream keeps its own idea of the column.
TEST_F(RedirectedTest, TextGoesToTheStreamAndNotToTheCells) {
  Screen().PrintText("Hello", true);
  Screen().PrintNumber(1.0f);
  Screen().PrintNumber(-2.5f);
  Screen().PrintText("", true);
  EXPECT_EQ(output_.text, "Hello\r\n 1 -2.5 \r\n");
  for (int row = 1; row <= 25; ++row) EXPECT_TRUE(RowIs(row, kBlank));
  EXPECT_EQ(Cursor(), (Position{1, 1}));
}

// A text and the exact bytes it must become on the stream. The texts are plain C strings, so they
// cannot contain a zero byte.
struct StreamCase {
  const char* name;
  const char* text;
  bool line_end;
  const char* bytes;
  friend void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }
};

class StreamBytesTest : public RedirectedTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamBytesTest, NewLinesBecomeCrLfAndOtherCodesStay) {
  Screen().PrintText(GetParam().text, GetParam().line_end);
  EXPECT_EQ(output_.text, GetParam().bytes);
}

// A line feed and a carriage return are each written as the pair CR LF, just as each makes a new
// line on the screen. A text that already holds CR LF therefore produces four bytes. Tab, form
// feed and the cursor codes pass through unchanged.
INSTANTIATE_TEST_SUITE_P(Table, StreamBytesTest,
                         ::testing::Values(StreamCase{"LineEnd", "a", true, "a\r\n"},
                                           StreamCase{"LineFeed", "a\nb", false, "a\r\nb"},
                                           StreamCase{"CarriageReturn", "a\rb", false, "a\r\nb"},
                                           StreamCase{"CrLfIsTwoNewLines", "a\r\nb", false, "a\r\n\r\nb"},
                                           StreamCase{"TabStays", "a\tb", false, "a\tb"},
                                           StreamCase{"FormFeedAndVerticalTabStay", "\f\v", false, "\f\v"},
                                           StreamCase{"CursorCodesStay", "\x1c\x1d\x1e\x1f", false, "\x1c\x1d\x1e\x1f"},
                                           StreamCase{"BackspaceAndEscapeStay", "\b\x1b", false, "\b\x1b"},
                                           StreamCase{"EmptyWithLineEnd", "", true, "\r\n"}),
                         ::testing::PrintToStringParamName());

TEST_F(RedirectedTest, FitRuleCountsColumnsOnTheStream) {
  // The column counted here is the stream's, not the screen cursor's. After 65 and 15 bytes it is
  // 81, so even a single \"x\" needs a line break first. After 66 bytes it is 67, and 67 + 15 - 1
  // = 81 is again one too many.
  Screen().PrintText(Pattern(65), false);  // the stream is at column 66
  Screen().PrintText(Pattern(15), false);  // fits: columns 66 to 80
  Screen().PrintText("x", true);           // column 81: does not fit
  Screen().PrintText(Pattern(66), false);
  Screen().PrintText(Pattern(15), false);  // column 67: does not fit
  EXPECT_EQ(output_.text, Pattern(65) + Pattern(15) + "\r\nx\r\n" + Pattern(66) + "\r\n" + Pattern(15));
}

// On the stream a tab is a single byte, yet it must count as the columns up to the next stop.
// \"ab\" and a tab lead to column 9, which leaves 72; two tabs from column 1 lead to 17, which
// leaves 64.
TEST_F(RedirectedTest, FitRuleCountsATabUpToTheNextStop) {
  Screen().PrintText("ab\t", false);       // column 9
  Screen().PrintText(Pattern(72), false);  // 72 columns left: fits
  EXPECT_EQ(output_.text, "ab\t" + Pattern(72));
  // Empties only the recording. The stream is still at column 81, so the line end that follows is
  // needed to bring it back to column 1.
  output_.text.clear();
  Screen().PrintText("", true);
  Screen().PrintText("\t\t", false);       // column 17
  Screen().PrintText(Pattern(65), false);  // 64 columns left: does not fit
  EXPECT_EQ(output_.text, "\r\n\t\t\r\n" + Pattern(65));
}

TEST_F(RedirectedTest, CodesTenToThirteenReturnTheStreamToColumnOne) {
  // Each code with what is written for it: 10 and 13 become CR LF, while 11 and 12 are passed on
  // as they are but still reset the column.
  const std::pair<const char*, const char*> codes[] = {{"\n", "\r\n"}, {"\v", "\v"}, {"\f", "\f"}, {"\r", "\r\n"}};
  for (const auto& [code, written] : codes) {
    output_.text.clear();
    Screen().PrintText(Pattern(70) + code, false);
    // Eighty bytes fit only from column 1. Had the code left the count near 71, an extra CR LF
    // would appear in front of them.
    Screen().PrintText(Pattern(80), false);  // from column 1: no new line first
    EXPECT_EQ(output_.text, Pattern(70) + written + Pattern(80)) << static_cast<int>(code[0]);
    // The stream now stands at column 81; ending the line lets the next round start from column 1.
    Screen().PrintText("", true);
  }
}

// The byte is passed on and the display's bell rings as well, so redirecting the output does not
// silence it.
TEST_F(RedirectedTest, BellCodeGoesToTheStreamAndStillRings) {
  Screen().PrintText("a\ab", false);
  EXPECT_EQ(output_.text, "a\ab");
  EXPECT_EQ(display_.bells, 1);
}

TEST_F(RedirectedTest, SetTextWindowDoesNothingButStillChecks) {
  Screen().SetCursor(5, 5);
  // Valid limits are accepted but ignored, and the cursor keeps its place, which it would
  // otherwise lose to the window's top row. Bad limits still raise.
  Screen().SetTextWindow(3, 10);
  EXPECT_EQ(Screen().WindowTop(), 1);
  EXPECT_EQ(Screen().WindowBottom(), 24);
  EXPECT_EQ(Cursor(), (Position{5, 5}));
  EXPECT_THROW(Screen().SetTextWindow(0, 10), RunTimeError);
}

TEST_F(RedirectedTest, ClearWindowSetCursorAndSetColoursStillActOnTheScreen) {
  // PutGlyph writes to the cells even when output is redirected, as the empty stream at the end
  // confirms. It puts something on row 1 for the clearing to remove.
  Screen().PutGlyph('q');
  Screen().SetColours(14, 1, 0);
  Screen().ClearWindow();
  EXPECT_TRUE(RowIs(1, (Cell{0x20, 0x1E})));
  EXPECT_TRUE(RowIs(25, (Cell{0x20, 0x1E})));
  Screen().SetCursor(7, 9);
  EXPECT_EQ(Cursor(), (Position{7, 9}));
  EXPECT_EQ(output_.text, "");
}

TEST_F(RedirectedTest, ConsoleTextGoesToTheStreamByteForByte) {
  Screen().SetCursor(10, 1);
  // Unlike printed text, console text is not translated: the single line feed at the end stays
  // single. The screen cursor does not move either.
  Screen().WriteConsoleText("\r\nFile not found\r\n\n");
  EXPECT_EQ(output_.text, "\r\nFile not found\r\n\n");
  for (int row = 1; row <= 25; ++row) EXPECT_TRUE(RowIs(row, kBlank));
  EXPECT_EQ(Cursor(), (Position{10, 1}));
}

// ---- Console text -------------------------------------------------------------------

TEST_F(TextScreenTest, ConsoleTextKeepsTheColoursOfTheCellsItLandsIn) {
  // The window is opened to row 25 so that the dashes can be printed on row 21 with a checked
  // cursor. It is then narrowed to put that row below the window, where the console text will
  // land.
  Screen().SetTextWindow(1, 25);
  Screen().SetColours(14, 1, 0);
  Screen().SetCursor(21, 1);
  Screen().PrintText(std::string(30, '-'), false);
  Screen().SetColours(7, 0, 0);
  Screen().SetTextWindow(1, 20);
  Screen().SetCursor(20, 1);
  Screen().WriteConsoleText("\r\nOops");
  EXPECT_EQ(Row(21), "Oops" + std::string(26, '-') + std::string(50, ' '));
  // The new character takes over the dash's attribute 1Eh and not the current 07h. Only the
  // character in the cell is replaced.
  EXPECT_EQ(At(21, 1), (Cell{'O', 0x1E}));
  EXPECT_EQ(At(21, 50), kBlank);
}

// The report of a failure in the print run: the cursor stands on row 20 of the
// 1-20 echo window, and the report falls on the status rows below it.
TEST_F(TextScreenTest, ReportBelowAFullWindowLeavesTheCursorOnTheWindowsBottomRow) {
  for (int row = 21; row <= 24; ++row) {
    Screen().PlaceCursor(row, 1);
    Screen().PrintText(std::string(60, static_cast<char>('a' + row - 21)), false);
  }
  Screen().SetTextWindow(1, 20);
  Screen().SetCursor(20, 1);
  Screen().PrintText("last echoed line", false);
  // The text is sent in separate pieces, and its position carries on from one piece to the next.
  // The line ends lead it through rows 21, 22, 23 and 24; row 22 gets no characters, so its text
  // is untouched.
  Screen().WriteConsoleText("\r\n");
  Screen().WriteConsoleText("Device timeout in module QUENDRA  at address 1A2B:0010");
  Screen().WriteConsoleText("\r\n");
  Screen().WriteConsoleText("\r\nHit any key to return to system");
  Screen().WriteConsoleText("\r\n");
  EXPECT_EQ(Row(20), "last echoed line" + std::string(64, ' '));
  // Where the report overwrites the status rows, the rest of each row stays.
  EXPECT_EQ(Row(21),
            "Device timeout in module QUENDRA  at address 1A2B:0010" + std::string(6, 'a') + std::string(20, ' '));
  EXPECT_EQ(Row(22), std::string(60, 'b') + std::string(20, ' '));
  EXPECT_EQ(Row(23), "Hit any key to return to system" + std::string(29, 'c') + std::string(20, ' '));
  EXPECT_EQ(Row(24), std::string(60, 'd') + std::string(20, ' '));
  // Console text has a position of its own. It went below the window, but the cursor is held on
  // the window's bottom row, in column 1.
  EXPECT_EQ(Cursor(), (Position{20, 1}));
  EXPECT_EQ(Screen().ScrollCount(), 0);
  EXPECT_TRUE(display_.scrolls.empty());
}

TEST_F(TextScreenTest, ReportFromTheMiddleMovesTheCursorOneRowPerLineEnd) {
  Screen().SetCursor(10, 12);
  Screen().WriteConsoleText("\r\nFile not found\r\n");
  Screen().WriteConsoleText("\r\nHit any key to return to system");
  EXPECT_EQ(Row(11).substr(0, 15), "File not found ");
  EXPECT_TRUE(RowIs(12, kBlank));
  EXPECT_EQ(Row(13).substr(0, 31), "Hit any key to return to system");
  // Inside the window the cursor follows the console position. From row 10 there are three line
  // ends, giving row 13, and the 31 characters of the message leave column 32.
  EXPECT_EQ(Cursor(), (Position{13, 32}));
  Screen().WriteConsoleText("\r\n");
  EXPECT_EQ(Cursor(), (Position{14, 1}));
}

// Scrolls of different bands, one after the other and many times over, each row
// held against a plain list of the rows that scrolls the way the screen must.
TEST_F(TextScreenTest, ScrollsOfOverlappingBandsKeepEveryRowInItsPlace) {
  std::vector<std::string> rows(26);  // rows[1..25], as printed
  const auto scroll = [&](int top, int bottom) {
    // Models one scroll: the rows from top to bottom turn by one place, which carries the lost top
    // row to the bottom, where it is then blanked. For a band of one row the turn does nothing and
    // only the blanking remains.
    std::rotate(rows.begin() + top, rows.begin() + top + 1, rows.begin() + bottom + 1);
    rows[bottom] = std::string(80, ' ');
  };
  for (int row = 1; row <= 25; ++row) {
    rows[row] = "start " + std::to_string(row);
    rows[row].resize(80, ' ');
    Screen().PlaceCursor(row, 1);
    // The longest start text, \"start 25\", has eight characters, so nothing that matters is cut
    // off.
    Screen().PrintText(rows[row].substr(0, 8), false);
  }
  // The bands overlap, lie inside one another, and include a single row, so a fault in one
  // scroll's bookkeeping would disturb rows that a later one moves.
  const std::pair<int, int> bands[] = {{1, 20}, {5, 10}, {3, 24}, {12, 12}, {1, 24}, {20, 24}};
  int line = 0;
  for (int round = 0; round < 9; ++round) {
    for (const auto& [top, bottom] : bands) {
      Screen().SetTextWindow(top, bottom);
      Screen().SetCursor(bottom, 1);
      for (int i = 0; i < round + 1; ++i) {
        const std::string text = "line " + std::to_string(++line);
        Screen().PrintText(text, true);  // on the bottom row, then the band scrolls
        // Only as many characters as the text has are replaced, since printing leaves the rest of
        // the bottom row as it was. This must come before the model scrolls, in the same order as
        // on the screen.
        rows[bottom].replace(0, text.size(), text);
        scroll(top, bottom);
      }
    }
    // Row 24 is the bottom of the last band, so the cursor check accepts it. The first line end
    // goes to row 25 without scrolling and the second scrolls rows 1 to 25.
    Screen().SetCursor(24, 1);
    Screen().WriteConsoleText("\r\n\r\n");  // row 25, then the whole screen scrolls
    scroll(1, 25);
  }
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(Row(row), rows[row]) << "row " << row;
}

TEST_F(TextScreenTest, LineFeedOnRow25ScrollsTheWholeScreenWhateverTheWindow) {
  Mark(1, 25, 'r');
  Screen().SetColours(14, 1, 0);
  Screen().SetTextWindow(1, 20);
  Screen().SetCursor(20, 1);
  // Five line ends lead from row 20 to row 25, where 'A' replaces the first letter of the marker.
  // The line end after 'A' scrolls once and the one after 'B' scrolls again, so 'A' ends on row 23
  // and 'B' on row 24.
  Screen().WriteConsoleText("\r\n\r\n\r\n\r\n\r\nA\r\nB\r\n");  // rows 21..25, A on 25
  EXPECT_EQ(Row(1), "rrrrr3" + std::string(74, ' '));           // two whole-screen scrolls
  EXPECT_EQ(Row(22), "rrrrr24" + std::string(73, ' '));
  EXPECT_EQ(Row(23), "Arrrr25" + std::string(73, ' '));
  EXPECT_EQ(Row(24), "B" + std::string(79, ' '));
  // The row scrolled in has 07h, taken from the marked cell under the position, although the
  // current colours would give 1Eh.
  EXPECT_TRUE(RowIs(25, kBlank));  // the attribute of the cell the position stood on
  // These scrolls cover the whole screen, not the window of rows 1 to 20. The display is told of
  // both, while the screen's scroll count leaves them out.
  EXPECT_THAT(display_.scrolls, ElementsAre(std::pair{1, 25}, std::pair{1, 25}));
  EXPECT_EQ(Screen().ScrollCount(), 0);  // the window itself never scrolled
  EXPECT_EQ(Cursor(), (Position{20, 1}));
}

TEST_F(TextScreenTest, WholeScreenScrollBlanksRow25InTheAttributeUnderThePosition) {
  Screen().SetColours(15, 4, 0);
  Screen().ClearWindow();  // row 25 now holds 0x4F
  Screen().SetCursor(25, 1);
  Screen().WriteConsoleText("x\r\n");
  EXPECT_EQ(At(24, 1), (Cell{'x', 0x4F}));
  EXPECT_TRUE(RowIs(25, (Cell{0x20, 0x4F})));
}

TEST_F(TextScreenTest, ConsoleTextWrapsAfterTheLastColumn) {
  Screen().SetCursor(3, 78);
  // The fit rule does not apply to console text: four bytes from column 78 are split, three on row
  // 3 and one on row 4, where a printed item would have moved down as a whole.
  Screen().WriteConsoleText("abcd");
  EXPECT_EQ(Row(3).substr(77), "abc");
  EXPECT_EQ(At(4, 1).character, 'd');
  EXPECT_EQ(Cursor(), (Position{4, 2}));
}

TEST_F(TextScreenTest, ConsoleTextFromThePendingColumnStartsOnTheNextRow) {
  Screen().SetCursor(3, 1);
  Screen().PrintText(Pattern(80), false);
  Screen().WriteConsoleText("*Break*");
  EXPECT_EQ(Row(4).substr(0, 7), "*Break*");
  Screen().SetCursor(6, 1);
  Screen().PrintText(Pattern(80), false);
  // The leading line end uses up the pending move, so the message stands on row 7 and no empty row
  // is left before it.
  Screen().WriteConsoleText("\r\nmessage");
  EXPECT_EQ(Row(7).substr(0, 7), "message");
}

TEST_F(TextScreenTest, ConsoleTextStartsAgainAtTheCursorAfterItMoved) {
  Screen().SetTextWindow(1, 10);
  Screen().SetCursor(10, 1);
  Screen().WriteConsoleText("\r\n");  // position on row 11, cursor stays on 10
  // Moving the cursor discards the position that console text had reached on row 11; the next
  // piece begins at the cursor.
  Screen().SetCursor(5, 3);
  Screen().WriteConsoleText("x");
  EXPECT_EQ(At(5, 3).character, 'x');
  EXPECT_TRUE(RowIs(11, kBlank));
}

// ---- Line-entry surface -------------------------------------------------------------

TEST_F(TextScreenTest, PutGlyphStoresControlCodesAsGlyphs) {
  // These codes ring, tab or move when printed, but here each is stored in a cell. Six of them
  // leave the cursor in column 7 and the bell silent.
  for (int code : {7, 9, 10, 12, 13, 28}) Screen().PutGlyph(static_cast<std::uint8_t>(code));
  EXPECT_EQ(display_.bells, 0);
  EXPECT_EQ(Row(1).substr(0, 6), "\a\t\n\f\r\x1c");
  EXPECT_EQ(Cursor(), (Position{1, 7}));
}

TEST_F(TextScreenTest, PutGlyphWrapsAndScrollsAsPrintedTextDoes) {
  Screen().SetCursor(24, 80);
  // Filling the last cell of the bottom row only makes the column pending. The scroll waits for
  // 'b', which carries 'a' up to row 23 with its old colours and then takes the new ones itself.
  Screen().PutGlyph('a');
  EXPECT_EQ(Cursor(), (Position{24, 81}));
  EXPECT_EQ(Screen().ScrollCount(), 0);
  Screen().SetColours(14, 1, 0);
  Screen().PutGlyph('b');
  EXPECT_EQ(At(23, 80), (Cell{'a', 0x07}));
  EXPECT_EQ(At(24, 1), (Cell{'b', 0x1E}));
  EXPECT_EQ(Cursor(), (Position{24, 2}));
  EXPECT_EQ(Screen().ScrollCount(), 1);
}

TEST_F(TextScreenTest, PlaceCursorAndNewLine) {
  // Accepts the pending column, which SetCursor does not. A new line from there goes down one row,
  // not two.
  Screen().PlaceCursor(12, 81);
  EXPECT_EQ(Cursor(), (Position{12, 81}));
  Screen().NewLine();
  EXPECT_EQ(Cursor(), (Position{13, 1}));
}

TEST_F(TextScreenTest, ShowAndHideTheCursor) {
  Screen().ShowCursor(CursorShape::Block);
  EXPECT_TRUE(Image().cursor_visible);
  EXPECT_EQ(Image().cursor_shape, CursorShape::Block);
  // A second call while the cursor is visible changes its shape; it need not be hidden first.
  Screen().ShowCursor(CursorShape::Underline);
  EXPECT_EQ(Image().cursor_shape, CursorShape::Underline);
  Screen().HideCursor();
  EXPECT_FALSE(Image().cursor_visible);
}

// ---- What the display is told -------------------------------------------------------

TEST_F(TextScreenTest, EachWindowScrollIsReportedOnceRightAfterTheRowsMoved) {
  Screen().SetTextWindow(1, 20);
  for (int line = 1; line <= 25; ++line) Screen().PrintText("line " + std::to_string(line), true);
  EXPECT_EQ(Screen().ScrollCount(), 6);  // lines 20..25 each end on the bottom row
  ASSERT_EQ(display_.scrolls.size(), 6u);
  for (const auto& scroll : display_.scrolls) EXPECT_EQ(scroll, (std::pair{1, 20}));
  EXPECT_EQ(Row(1), "line 7" + std::string(74, ' '));
  for (std::size_t i = 0; i < display_.events.size(); ++i) {
    if (display_.events[i].starts_with("scrolled")) {
      // Guards the next access, and also requires that a scroll notice is not the last event: a
      // change notice must follow it at once.
      ASSERT_LT(i + 1, display_.events.size());
      EXPECT_EQ(display_.events[i + 1], "changed");
    }
  }
}

TEST_F(TextScreenTest, EveryChangeOfCellsOrCursorTellsTheDisplay) {
  // The operations run one after another on the same screen, so each has to be valid in the state
  // the earlier ones leave.
  const std::vector<std::pair<const char*, void (*)(TextScreen&)>> operations = {
      {"ClearWindow", [](TextScreen& s) { s.ClearWindow(); }},
      {"SetCursor", [](TextScreen& s) { s.SetCursor(3, 3); }},
      {"SetTextWindow", [](TextScreen& s) { s.SetTextWindow(2, 20); }},
      {"PrintText", [](TextScreen& s) { s.PrintText("x", false); }},
      {"PrintNumber", [](TextScreen& s) { s.PrintNumber(3.0f); }},
      {"PlaceCursor", [](TextScreen& s) { s.PlaceCursor(4, 4); }},
      {"PutGlyph", [](TextScreen& s) { s.PutGlyph('y'); }},
      {"NewLine", [](TextScreen& s) { s.NewLine(); }},
      {"ShowCursor", [](TextScreen& s) { s.ShowCursor(CursorShape::Block); }},
      {"HideCursor", [](TextScreen& s) { s.HideCursor(); }},
      {"ShowKeyLabels", [](TextScreen& s) { s.ShowKeyLabels(true); }},
      {"WriteConsoleText", [](TextScreen& s) { s.WriteConsoleText("z"); }},
  };
  for (const auto& [name, operation] : operations) {
    const int before = display_.changed;
    operation(Screen());
    // Only an increase is required, since one operation may tell the display of more than one
    // change.
    EXPECT_GT(display_.changed, before) << name;
  }
}

TEST_F(TextScreenTest, ScrollCountCountsOneRowWindowBlanksToo) {
  Screen().SetTextWindow(7, 7);
  // A window of one row moves nothing, yet each line end there is counted as a scroll, so two
  // lines give 2.
  Screen().PrintText("a", true);
  Screen().PrintText("b", true);
  EXPECT_EQ(Screen().ScrollCount(), 2);
}

}  // namespace
}  // namespace quendravil::console
