// The line editor through Keyboard::EnterLine: scripted keystrokes at the physical
// edge, the real TextScreen behind it, the screen's cells read back.

#include "console/line_editor.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/display.h"
#include "console/keyboard.h"
#include "console/program_end.h"
#include "console/text_screen.h"
#include "support/scripted_keys.h"

namespace quendravil::console {
namespace {

using testing::ScriptedKeys;
using testing::Typed;
using Keys = std::vector<Keystroke>;
using Bursts = std::vector<Keys>;

constexpr Keystroke kEnter = Keystroke::Character(13);
constexpr Keystroke kEsc = Keystroke::Character(27);
constexpr Keystroke kBackspace = Keystroke::Character(8);
constexpr Keystroke kTab = Keystroke::Character(9);
// A control key's code is the letter's place in the alphabet: C is 3 and T is 20. The tables below
// use the same rule for keys without a constant, such as 21 for Ctrl-U and 18 for Ctrl-R.
constexpr Keystroke kCtrlC = Keystroke::Character(3);
constexpr Keystroke kCtrlT = Keystroke::Character(20);
constexpr Keystroke kHome = Keystroke::Extended(scan_code::kHome);
constexpr Keystroke kUp = Keystroke::Extended(scan_code::kUp);
constexpr Keystroke kLeft = Keystroke::Extended(scan_code::kLeft);
constexpr Keystroke kRight = Keystroke::Extended(scan_code::kRight);
constexpr Keystroke kEnd = Keystroke::Extended(scan_code::kEnd);
constexpr Keystroke kIns = Keystroke::Extended(scan_code::kIns);
constexpr Keystroke kDel = Keystroke::Extended(scan_code::kDel);
constexpr Keystroke kF1 = Keystroke::Extended(scan_code::kF1);
constexpr Keystroke kCtrlLeft = Keystroke::Extended(scan_code::kCtrlLeft);
constexpr Keystroke kCtrlRight = Keystroke::Extended(scan_code::kCtrlRight);
constexpr Keystroke kCtrlEnd = Keystroke::Extended(scan_code::kCtrlEnd);

// Makes one burst out of several, so all the keys are waiting together. Keys listed as separate
// bursts arrive one wait apart, and the editor may treat them differently, as the tests on the 255
// limit show.
Keys Join(std::initializer_list<Keys> parts) {
  Keys all;
  for (const Keys& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Every key in a burst of its own: typed one at a time, each during a wait.
Bursts OneByOne(const Keys& keys) {
  Bursts bursts;
  for (const Keystroke& key : keys) bursts.push_back({key});
  return bursts;
}

class LineEditorTest : public ::testing::Test {
 protected:
  // Entries start at row 5, column 1, unless a test moves the cursor. With the "? " in front, the
  // first character typed stands in column 3, and the expected cursor columns below count from
  // there.
  void SetUp() override { screen_.SetCursor(5, 1); }

  // The keys are passed by reference, so a test can still read the idle count afterwards. The
  // keyboard itself lives for one entry.
  std::string Enter(ScriptedKeys& keys, bool line_end = true) {
    Keyboard keyboard(keys, screen_, waits_);
    return keyboard.EnterLine("", true, line_end);
  }

  // Blanks at the end of the row are cut and those at the start are kept, so an expected row shows
  // indentation but cannot show trailing blanks.
  std::string Row(int row) const {
    std::string text;
    for (int column = 1; column <= screen_.Columns(); ++column)
      text.push_back(static_cast<char>(screen_.Image().At(row, column).character));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  std::pair<int, int> Cursor() const { return {screen_.CursorRow(), screen_.CursorColumn()}; }

  NoDisplay display_;
  int bells_ = 0;
  // The screen needs display_ and its bell callback counts in bells_, so both are declared before
  // it. The callback holds this, which stays valid because the screen is a member of the same
  // object.
  TextScreen screen_{display_, ScreenOptions{.ring_bell = [this] { ++bells_; }}};
  NoWaitPoint waits_;
};

struct ValueCase {
  const char* name;
  Keys keys;
  std::string value;
};

void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.name; }

class EnteredValue : public LineEditorTest, public ::testing::WithParamInterface<ValueCase> {};

// Adds the Enter that the table leaves out. Here every key is handled alone; the next test runs
// the same table with all keys waiting, when plain characters are taken as groups. Both ways must
// give the same value.
TEST_P(EnteredValue, TypedOneKeyAtATime) {
  ScriptedKeys keys(OneByOne(Join({GetParam().keys, {kEnter}})));
  EXPECT_EQ(Enter(keys), GetParam().value);
}

TEST_P(EnteredValue, AllTypedAhead) {
  ScriptedKeys keys({Join({GetParam().keys, {kEnter}})});
  EXPECT_EQ(Enter(keys), GetParam().value);
}

// The values come from the position and the insert mode. In LeftSwitchesInsertOff, Home, Ins and
// "x" make "xabc" with the position at 1; Left goes back to 0 and ends insert mode, so "y"
// overwrites the "x" and gives "yabc". Del and Backspace leave insert mode on. Tab fills to the
// next multiple of eight: five blanks from position 3, eight from position 8. The finished text
// then passes the item rules, which is why outer blanks and quotes vanish.
const ValueCase kValueCases[] = {
    {"EnterAtOnce", {}, ""},
    {"Plain", Typed("name.txt"), "name.txt"},
    {"HomeThenOverwrite", Join({Typed("abc"), {kHome}, Typed("x")}), "xbc"},
    {"HomeInsThenInsert", Join({Typed("abc"), {kHome, kIns}, Typed("x")}), "xabc"},
    {"CtrlRTogglesInsert", Join({Typed("abc"), {kHome, Keystroke::Character(18)}, Typed("x")}), "xabc"},
    {"LeftSwitchesInsertOff", Join({Typed("abc"), {kHome, kIns}, Typed("x"), {kLeft}, Typed("y")}), "yabc"},
    {"DelKeepsInsert", Join({Typed("abcd"), {kHome, kIns, kDel}, Typed("x")}), "xbcd"},
    {"BackspaceKeepsInsert", Join({Typed("abcd"), {kLeft, kIns, kBackspace}, Typed("x")}), "abxd"},
    {"BackspaceAtPositionZeroDeletesFirst", Join({Typed("abc"), {kHome, kBackspace}}), "bc"},
    {"BackspaceInTheMiddle", Join({Typed("abc"), {kLeft, kBackspace}}), "ac"},
    {"BackspaceOnEmptyText", {kBackspace, kBackspace}, ""},
    {"DelUnderThePosition", Join({Typed("abc"), {kHome, kDel}}), "bc"},
    {"DelAtTheEndDoesNothing", Join({Typed("abc"), {kDel}}), "abc"},
    {"TabAtPositionThreePlacesFiveBlanks", Join({Typed("abc"), {kTab}, Typed("d")}), "abc     d"},
    {"TabAtPositionEightPlacesEight", Join({Typed("abcdefgh"), {kTab}, Typed("i")}), "abcdefgh        i"},
    {"RightAtTheEndPlacesABlank", Join({Typed("ab"), {kRight}, Typed("c")}), "ab c"},
    {"RightAtTheEndOnlyBlankIsTrimmed", Join({Typed("ab"), {kRight}}), "ab"},
    {"CtrlBackslashMovesRight", Join({Typed("abc"), {kHome, Keystroke::Character(28)}, Typed("x")}), "axc"},
    {"CtrlBracketMovesLeft", Join({Typed("abc"), {Keystroke::Character(29)}, Typed("x")}), "abx"},
    {"LeftAtPositionZeroStays", Join({Typed("abc"), {kHome, kLeft}, Typed("x")}), "xbc"},
    {"CtrlKHomeCtrlNEnd", Join({Typed("abc"), {Keystroke::Character(11), Keystroke::Character(14)}, Typed("d")}),
     "abcd"},
    {"EndKey", Join({Typed("abc"), {kHome, kEnd}, Typed("d")}), "abcd"},
    {"EscClears", Join({Typed("abc"), {kEsc}, Typed("d")}), "d"},
    {"CtrlUClears", Join({Typed("abc"), {Keystroke::Character(21)}, Typed("d")}), "d"},
    {"CtrlEDeletesToTheEnd", Join({Typed("abcdef"), {kHome, kRight, kRight, Keystroke::Character(5)}}), "ab"},
    {"CtrlEndDeletesToTheEnd", Join({Typed("abcdef"), {kHome, kRight, kCtrlEnd}}), "a"},
    {"CtrlLeftToStartOfWord", Join({Typed("abc  def"), {kLeft, kLeft, kCtrlLeft}, Typed("X")}), "abc  Xef"},
    {"CtrlLeftOverBlanksThenWord", Join({Typed("abc  def"), {kCtrlLeft, kCtrlLeft}, Typed("X")}), "Xbc  def"},
    {"CtrlBIsCtrlLeft", Join({Typed("ab.cd"), {Keystroke::Character(2)}, Typed("X")}), "ab.Xd"},
    {"CtrlRightToNextWord", Join({Typed("abc  def"), {kHome, kCtrlRight}, Typed("X")}), "abc  Xef"},
    {"CtrlFToTheEnd", Join({Typed("abc  def"), {kHome, Keystroke::Character(6), Keystroke::Character(6)}, Typed("X")}),
     "abc  defX"},
    {"CtrlJDoesNothing", Join({Typed("a"), {Keystroke::Character(10)}, Typed("b")}), "ab"},
    {"FunctionKeysDoNothing", Join({Typed("a"), {kF1, Keystroke::Extended(scan_code::kF12)}, Typed("b")}), "ab"},
    {"BellKeysChangeNothing",
     Join({Typed("a"), {kUp, Keystroke::Character(7), Keystroke::Extended(scan_code::kAltF1)}, Typed("b")}), "ab"},
    {"Character253IsDropped", Join({Typed("a"), {Keystroke::Character(253)}, Typed("b")}), "ab"},
    {"UnreportedScanCodeIsDropped", Join({Typed("a"), {Keystroke::Extended(76)}, Typed("b")}), "ab"},
    {"ControlCodesThatArePlainAreStored", Typed("\x01\x04\x0f\x10\x11\x13\x16\x1a"),
     "\x01\x04\x0f\x10\x11\x13\x16\x1a"},
    {"HighCodesAreStored", Typed("\x82\xff"), "\x82\xff"},
    {"BlanksAroundANameAreDropped", Typed("   name.txt   "), "name.txt"},
    {"QuotesKeepCommas", Typed("\"c:\\a,b\""), "c:\\a,b"},
    {"OpenQuoteKeepsTrailingBlanks", Typed("\"abc   "), "abc   "},
    {"BlankAfterClosingQuote", Typed("  \"a b\"   "), "a b"},
    {"AllBlanks", Typed("     "), ""},
};

INSTANTIATE_TEST_SUITE_P(KeyTable, EnteredValue, ::testing::ValuesIn(kValueCases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(LineEditorTest, PromptAndQuestionMarkComeFirst) {
  ScriptedKeys keys({Join({Typed("ab"), {kEnter}})});
  Keyboard keyboard(keys, screen_, waits_);
  EXPECT_EQ(keyboard.EnterLine("Name", true, true), "ab");
  EXPECT_EQ(Row(5), "Name? ab");
  // The line end takes the cursor to the start of the next row; the test after this one turns it
  // off and finds the cursor right behind the text.
  EXPECT_EQ(Cursor(), std::make_pair(6, 1));
}

TEST_F(LineEditorTest, WithoutLineEndTheCursorStaysAfterTheText) {
  ScriptedKeys keys({Join({Typed("ab"), {kEnter}})});
  Keyboard keyboard(keys, screen_, waits_);
  EXPECT_EQ(keyboard.EnterLine("", false, false), "ab");
  EXPECT_EQ(Row(5), "ab");
  EXPECT_EQ(Cursor(), std::make_pair(5, 3));
}

TEST_F(LineEditorTest, InsertModeShowsTheBlockCursorWhileWaiting) {
  ScriptedKeys keys({Typed("abc"), {kHome}, {kIns}, Typed("x"), {kEnter}});
  std::vector<CursorShape> shapes;
  std::vector<std::pair<int, int>> cells;
  keys.on_idle = [&] {
    EXPECT_TRUE(screen_.Image().cursor_visible);
    shapes.push_back(screen_.Image().cursor_shape);
    cells.push_back(Cursor());
  };
  EXPECT_EQ(Enter(keys), "xabc");
  const std::vector<CursorShape> expected = {CursorShape::Underline, CursorShape::Underline, CursorShape::Block,
                                             CursorShape::Block};
  EXPECT_EQ(shapes, expected);
  // One cell for each wait: after "? abc" the cursor is in column 6, Home takes it to 3, Ins
  // changes its shape but not its place, and the inserted "x" moves it to 4.
  const std::vector<std::pair<int, int>> expected_cells = {{5, 6}, {5, 3}, {5, 3}, {5, 4}};
  EXPECT_EQ(cells, expected_cells);
  // The cursor is shown during the waits and must be hidden again once the entry is over.
  EXPECT_FALSE(screen_.Image().cursor_visible);
  EXPECT_EQ(Row(5), "? xabc");
}

TEST_F(LineEditorTest, TypingOneMoreThan255RingsOnceAndKeeps255) {
  // The first burst fills the text to the limit exactly, without a bell. The "b" is the one
  // character too many.
  ScriptedKeys keys({Typed(std::string(255, 'a')), Typed("b"), {kEnter}});
  EXPECT_EQ(Enter(keys), std::string(255, 'a'));
  EXPECT_EQ(bells_, 1);
}

TEST_F(LineEditorTest, TypedAheadGroupThatWouldPassTheLimitIsRefusedWhole) {
  // 250 and 10 would make 260, so the group is turned down as a whole with one bell, even though
  // five of its characters would have fitted.
  ScriptedKeys keys({Typed(std::string(250, 'a')), Typed("bcdefghijk"), {kEnter}});
  EXPECT_EQ(Enter(keys), std::string(250, 'a'));
  EXPECT_EQ(bells_, 1);
}

TEST_F(LineEditorTest, KeysTypedOneByOneFillUpTo255) {
  ScriptedKeys keys(
      {Typed(std::string(250, 'a')), Typed("b"), Typed("c"), Typed("d"), Typed("e"), Typed("f"), Typed("g"), {kEnter}});
  // Typed singly, "b" to "f" are accepted and bring the text to 255; "g" alone is refused, and the
  // bell rings once for it.
  EXPECT_EQ(Enter(keys), std::string(250, 'a') + "bcdef");
  EXPECT_EQ(bells_, 1);
}

TEST_F(LineEditorTest, UnquotedCommaRedoesFromStartTwoRowsBelow) {
  ScriptedKeys keys({Join({Typed("c:\\a,b"), {kEnter}}), Join({Typed("x"), {kEnter}})});
  EXPECT_EQ(Enter(keys), "x");
  EXPECT_EQ(Row(5), "? c:\\a,b");
  // The line end after the refused text leads to row 6, which stays blank. The message follows on
  // row 7, the new question on row 8, and the line end after "x" leaves the cursor on row 9.
  EXPECT_EQ(Row(6), "");
  EXPECT_EQ(Row(7), "Redo from start");
  EXPECT_EQ(Row(8), "? x");
  EXPECT_EQ(Cursor(), std::make_pair(9, 1));
}

TEST_F(LineEditorTest, AnythingAfterTheClosingQuoteRedoes) {
  // The second burst is a bare Enter, which answers the repeated question with an empty value, so
  // the entry can end.
  ScriptedKeys keys({Join({Typed("\"a\"b"), {kEnter}}), {kEnter}});
  EXPECT_EQ(Enter(keys), "");
  EXPECT_EQ(Row(7), "Redo from start");
}

TEST_F(LineEditorTest, RightAtTheEndShowsTheBlank) {
  // The row is filled first so that a blank really written can be told from a cell never touched.
  // "? " and "ab" cover four cells and Right puts a blank over the fifth, leaving three z's. The
  // blank counts on the screen but is trimmed from the value.
  screen_.PrintText("zzzzzzzz", false);
  screen_.SetCursor(5, 1);
  ScriptedKeys keys({Typed("ab"), {kRight}, {kEnter}});
  std::vector<std::pair<int, int>> cells;
  keys.on_idle = [&] { cells.push_back(Cursor()); };
  EXPECT_EQ(Enter(keys, false), "ab");
  EXPECT_EQ(Row(5), "? ab zzz");
  EXPECT_EQ(cells.back(), std::make_pair(5, 6));
}

TEST_F(LineEditorTest, TabPlacesBlanksOnTheScreen) {
  ScriptedKeys keys({Join({Typed("abc"), {kTab}, Typed("d"), {kEnter}})});
  Enter(keys);
  EXPECT_EQ(Row(5), "? abc     d");
}

TEST_F(LineEditorTest, ShorterTextBlanksTheCellsItGaveUp) {
  screen_.PrintText("zzzzzzzzzzzz", false);
  screen_.SetCursor(5, 1);
  ScriptedKeys keys({Typed("abcdef"), {kHome, kRight, kDel}, {kEsc}, Join({Typed("xy"), {kEnter}})});
  std::vector<std::string> rows;
  keys.on_idle = [&] { rows.push_back(Row(5)); };
  EXPECT_EQ(Enter(keys), "xy");
  // The entry blanks just the cells it held itself. Deleting "b" frees column 8 and Esc frees
  // columns 3 to 8, while the z's from column 9 on belong to the screen and stay.
  const std::vector<std::string> expected = {"? abcdefzzzz", "? acdef zzzz", "?       zzzz"};
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(Row(5), "? xy    zzzz");
}

TEST_F(LineEditorTest, InsertMovesTheRestRightOnTheScreen) {
  ScriptedKeys keys({Typed("abc"), {kHome, kIns}, Typed("xy"), {kEnter}});
  Enter(keys);
  EXPECT_EQ(Row(5), "? xyabc");
}

TEST_F(LineEditorTest, EchoUsesTheCurrentColours) {
  screen_.SetColours(12, 1, 1);
  ScriptedKeys keys({Join({Typed("a"), {kEnter}})});
  Enter(keys);
  // Column 3 is the first character after "? ". The attribute has the background 1 in its high
  // half and the foreground 12, hexadecimal C, in its low half.
  EXPECT_EQ(screen_.Image().At(5, 3).attribute, 0x1C);
}

TEST_F(LineEditorTest, CtrlTShowsTheKeyLabelsAndASecondClearsThem) {
  ScriptedKeys keys({Typed("ab"), {kCtrlT}, {kCtrlT}, {kEnter}});
  std::vector<std::string> rows;
  std::vector<std::pair<int, int>> cells;
  keys.on_idle = [&] {
    rows.push_back(Row(25));
    cells.push_back(Cursor());
  };
  Enter(keys);
  ASSERT_EQ(rows.size(), 3u);
  std::string labels;
  for (int k = 1; k <= 10; ++k) {
    std::string field = std::to_string(k);
    // Ten fields of eight characters fill the 80 columns. The trailing blanks are removed below
    // because Row cuts them too.
    field.resize(8, ' ');
    labels += field;
  }
  while (labels.back() == ' ') labels.pop_back();
  EXPECT_EQ(rows[0], "");
  EXPECT_EQ(rows[1], labels);
  EXPECT_EQ(rows[2], "");
  // Showing the labels writes to row 25, so the cursor has to be put back behind "? ab" before the
  // next wait, and again after they are cleared.
  EXPECT_EQ(cells[1], std::make_pair(5, 5));
  EXPECT_EQ(cells[2], std::make_pair(5, 5));
}

TEST_F(LineEditorTest, BellKeysRingAndSilentKeysDoNot) {
  ScriptedKeys keys(
      {{kUp, Keystroke::Extended(scan_code::kShiftTab), Keystroke::Extended(scan_code::kCtrl2),
        Keystroke::Character(12), Keystroke::Extended(scan_code::kAltQ), Keystroke::Extended(scan_code::kAlt1),
        Keystroke::Extended(scan_code::kShiftF1), Keystroke::Extended(scan_code::kAltF12)},
       {kF1, Keystroke::Character(10), Keystroke::Extended(76), Keystroke::Character(253)},
       {kEnter}});
  Enter(keys);
  // The first burst holds eight keys that ring, once each. The four keys of the second add
  // nothing, whether they have no effect or are dropped.
  EXPECT_EQ(bells_, 8);
}

TEST_F(LineEditorTest, TypedAheadEnterEndsTheEntryAtOnce) {
  ScriptedKeys keys({Join({Typed("ab"), {kEnter}, Typed("cd")})});
  Keyboard keyboard(keys, screen_, waits_);
  EXPECT_EQ(keyboard.EnterLine("", true, true), "ab");
  EXPECT_EQ(keys.idle_count, 0);
  // The keys behind the Enter are left in the buffer for whoever reads next.
  EXPECT_EQ(keyboard.PollKey(), "c");
}

TEST_F(LineEditorTest, GroupIsPlacedBeforeTheNextKeyActs) {
  // Typed ahead, "xyz" is one group; Home acts only after the group stands.
  ScriptedKeys keys({Join({Typed("xyz"), {kHome}, Typed("Q"), {kEnter}})});
  EXPECT_EQ(Enter(keys), "Qyz");
}

TEST_F(LineEditorTest, LongEntryWrapsAtColumn80AndScrollsAtTheWindowBottom) {
  // Starts on the bottom row of the window, so the first wrap already has to scroll. "? " leaves
  // room for 78 characters on the first row, and the other 22 go on the next, which puts the
  // cursor in column 23. The start of the entry moves up to row 23, and the editor has to follow
  // it there for Home to land correctly.
  screen_.SetCursor(24, 1);
  std::string text;
  for (int i = 0; i < 100; ++i) text.push_back(static_cast<char>('0' + i % 10));
  ScriptedKeys keys({Typed(text), {kHome}, Join({Typed("Z"), {kEnd, kEnter}})});
  std::vector<std::pair<int, int>> cells;
  keys.on_idle = [&] { cells.push_back(Cursor()); };
  EXPECT_EQ(Enter(keys), "Z" + text.substr(1));
  EXPECT_EQ(screen_.ScrollCount(), 2);  // one while typing, one for the line end
  // The line end scrolled once more, so the entry now covers rows 22 and 23. The "Z" replaced the
  // first digit, and 77 more fill the row.
  EXPECT_EQ(Row(22), "? Z" + text.substr(1, 77));
  EXPECT_EQ(Row(23), text.substr(78));
  EXPECT_EQ(Row(24), "");
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0], std::make_pair(24, 23));  // after the text, on the row it wrapped to
  EXPECT_EQ(cells[1], std::make_pair(23, 3));   // Home: the start moved up with the scroll
}

TEST_F(LineEditorTest, DeletingAcrossTheWrapRedrawsBothRows) {
  screen_.SetCursor(24, 1);
  // "? " and 78 letters fill the first row, so "bc" stands on the second. Deleting one "a" draws
  // the "b" back over the edge and leaves "c" alone below.
  ScriptedKeys keys({Typed(std::string(78, 'a') + "bc"), {kHome, kDel}, {kEnter}});
  std::vector<std::string> rows;
  keys.on_idle = [&] { rows.push_back(Row(24)); };
  Enter(keys, false);
  EXPECT_EQ(Row(23), "? " + std::string(77, 'a') + "b");
  // Read during the wait before Enter, so the second row was redrawn by the deletion itself and
  // not at the end of the entry.
  EXPECT_EQ(rows.back(), "c");
  EXPECT_EQ(Row(24), "c");
}

TEST_F(LineEditorTest, TextThatEndsInColumn80LeavesTheCursorPending) {
  screen_.SetCursor(24, 1);
  ScriptedKeys keys({Typed(std::string(78, 'a')), {kEnter}});
  std::vector<std::pair<int, int>> cells;
  keys.on_idle = [&] { cells.push_back(Cursor()); };
  EXPECT_EQ(Enter(keys, false), std::string(78, 'a'));
  // Column 81 means that the row is full and the wrap is still to come. Wrapping at once would
  // scroll the window for a character that may never be typed.
  EXPECT_EQ(cells.back(), std::make_pair(24, 81));
  EXPECT_EQ(screen_.ScrollCount(), 0);  // nothing has passed the bottom row yet
}

// An entry that starts on row 25 below a one-row window runs on into the window's
// row and scrolls it; after a clear, the retyped text must again run on from row 25
// as printing does, never from cells that the longer text before it left behind.
TEST_F(LineEditorTest, EntryFromRow25BelowTheWindowRunsOnIntoItAfterAClear) {
  screen_.SetTextWindow(21, 21);
  screen_.SetCursor(25, 55);
  const std::string groups = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUV";
  Bursts bursts;
  // Five tabs make forty blanks. Row 25 has 26 cells from column 55, so the other 14 run on into
  // row 21, and the Ctrl-U has to clear an entry that already covers both rows.
  for (int i = 0; i < 5; ++i) bursts.push_back({kTab});
  bursts.push_back({Keystroke::Character(21)});  // Ctrl-U
  for (std::size_t i = 0; i < groups.size(); i += 8) bursts.push_back(Typed(groups.substr(i, 8)));
  bursts.push_back({kEnter});
  ScriptedKeys keys(bursts);
  std::vector<std::pair<int, int>> cursors;
  keys.on_idle = [&] { cursors.push_back(Cursor()); };
  Keyboard keyboard(keys, screen_, waits_);
  EXPECT_EQ(keyboard.EnterLine("", false, false), groups);
  // The 26 small letters fill row 25 to its edge. The 22 capitals go to row 21, which leaves the
  // cursor in column 23.
  EXPECT_EQ(Row(25), std::string(54, ' ') + groups.substr(0, 26));
  EXPECT_EQ(Row(21), groups.substr(26));
  EXPECT_EQ(Cursor(), std::make_pair(21, 23));
  ASSERT_FALSE(cursors.empty());
  for (const auto& [row, column] : cursors) {
    EXPECT_TRUE(row == 21 || row == 25) << row;
    // 81 is allowed because a full row leaves the cursor pending past its last column.
    EXPECT_TRUE(column >= 1 && column <= 81) << column;
  }
}

// Deleting near the start of an entry that runs on from row 25 into the window
// redraws the rest as printing would lay it out: row 25 first, then the window.
TEST_F(LineEditorTest, DeletingNearTheStartOfAnEntryOnRow25RedrawsBothParts) {
  screen_.SetTextWindow(20, 21);
  // "? " takes columns 71 and 72, so eight characters fit on row 25 and the rest go to row 21.
  // After two deletions 18 remain: "23456789" on row 25 and ten letters in the window.
  screen_.SetCursor(25, 71);
  ScriptedKeys keys({Typed("0123456789ABCDEFGHIJ"), {kHome}, {kDel}, {kDel}, {kEnter}});
  EXPECT_EQ(Enter(keys, false), "23456789ABCDEFGHIJ");
  EXPECT_EQ(Row(25), std::string(70, ' ') + "? 23456789");
  EXPECT_EQ(Row(21), "ABCDEFGHIJ");
}

TEST_F(LineEditorTest, CtrlCBreaksWithTheCursorAfterTheText) {
  ScriptedKeys keys({Typed("abcdef"), {kHome}, {kCtrlC}});
  EXPECT_THROW(Enter(keys), BreakRequest);
  // Home had put the cursor in column 3. The editor moves it behind the six characters before it
  // throws, so whatever is printed next does not overwrite the entry.
  EXPECT_EQ(Cursor(), std::make_pair(5, 9));
  EXPECT_EQ(Row(5), "? abcdef");
}

TEST_F(LineEditorTest, CtrlBreakBreaksToo) {
  ScriptedKeys keys({Typed("ab"), {kHome, Keystroke::CtrlBreak()}});
  EXPECT_THROW(Enter(keys), BreakRequest);
  EXPECT_EQ(Cursor(), std::make_pair(5, 5));
}

TEST_F(LineEditorTest, WaitingShowsTheScreenFirst) {
  struct CountingWaits final : WaitPoint {
    int before = 0;
    int during = 0;
    void BeforeWait() override { ++before; }
    void WhileWaiting() override { ++during; }
  } waits;
  ScriptedKeys keys({{}, Typed("a"), {kEnter}});
  int before_at_idle = 0;
  // Copies the count at the moment of the idle; read after the entry, it could not show that
  // BeforeWait came first.
  keys.on_idle = [&] { before_at_idle = waits.before; };
  Keyboard keyboard(keys, screen_, waits);
  EXPECT_EQ(keyboard.EnterLine("", true, true), "a");
  EXPECT_GT(before_at_idle, 0);
  EXPECT_GT(waits.during, 0);
}

// Adds nothing to the fixture; it groups the tests that read from a stream under a name of their
// own.
class RedirectedEntryTest : public LineEditorTest {};

TEST_F(RedirectedEntryTest, CarriageReturnEndsAndLineFeedDoesNothing) {
  // The line feed is swallowed, so "ab" and "cd" join into one value. The carriage return ends the
  // entry, and the bytes behind it stay in the stream for the next read.
  ScriptedKeys keys = ScriptedKeys::Stream(Typed("ab\ncd\rrest"));
  Keyboard keyboard(keys, screen_, waits_);
  EXPECT_EQ(keyboard.EnterLine("", true, true), "abcd");
  EXPECT_EQ(Row(5), "? abcd");
  EXPECT_EQ(keyboard.PollKey(), "r");
}

TEST_F(RedirectedEntryTest, BytesGoThroughTheKeyTable) {
  // Two backspaces cut "abc" to "a", and "x" makes it "ax". Code 11 goes to the start, code 18
  // turns insert mode on, and "y" goes in front: "yax".
  ScriptedKeys keys = ScriptedKeys::Stream(Typed("abc\x08\x08x\x0b\x12y\r"));
  EXPECT_EQ(Enter(keys), "yax");
}

TEST_F(RedirectedEntryTest, ExhaustedInputRaises62ForTheCaller) {
  ScriptedKeys keys = ScriptedKeys::Stream(Typed("ab"));
  Keyboard keyboard(keys, screen_, waits_);
  // The offset has to lead to the EnterLine call, so nothing may be inserted in between. Without
  // an Enter the entry has no end, and the text read so far is not returned but given up with the
  // error.
  const int line = __LINE__ + 2;
  try {
    keyboard.EnterLine("", true, true);
    FAIL() << "no error";
  } catch (const RunTimeError& failure) {
    EXPECT_EQ(failure.Number(), error::kInputPastEndOfFile);
    EXPECT_EQ(failure.CalledFrom().line(), static_cast<unsigned>(line));
  }
  EXPECT_EQ(Row(5), "? ab");
}

TEST_F(RedirectedEntryTest, ExhaustedDuringARedoRaises62) {
  // The comma makes the editor ask again, but the stream has nothing more, so the second attempt
  // fails in place of waiting. The message is already on the screen by then.
  ScriptedKeys keys = ScriptedKeys::Stream(Typed("a,b\r"));
  try {
    Enter(keys);
    FAIL() << "no error";
  } catch (const RunTimeError& failure) {
    EXPECT_EQ(failure.Number(), error::kInputPastEndOfFile);
  }
  EXPECT_EQ(Row(7), "Redo from start");
}

TEST_F(RedirectedEntryTest, BreakFromOutsideBreaks) {
  ScriptedKeys keys = ScriptedKeys::Stream(Join({Typed("ab"), {Keystroke::CtrlBreak()}}));
  // PollKey answers a break on a stream with ""; the editor throws instead, as it does at the
  // console.
  EXPECT_THROW(Enter(keys), BreakRequest);
}

struct ItemCase {
  const char* name;
  std::string text;
  // nullopt means that the question has to be asked again. An empty string is a valid answer.
  std::optional<std::string> value;
};

void PrintTo(const ItemCase& c, std::ostream* out) { *out << c.name; }

class ItemCheck : public ::testing::TestWithParam<ItemCase> {};

TEST_P(ItemCheck, GivesTheValueOrRedo) { EXPECT_EQ(CheckItem(GetParam().text), GetParam().value); }

// Blanks, tabs and line feeds are skipped before a value, but just blanks are trimmed behind it,
// so "abc\t  " keeps its tab. A quote counts as a delimiter when it comes first; in "ab\"c" it is
// an ordinary character. Between quotes commas and blanks are kept, a missing closing quote takes
// the rest of the text, and after a closing quote anything but separators asks for a redo.
const ItemCase kItemCases[] = {
    {"Empty", "", ""},
    {"OnlySeparators", " \t\n ", ""},
    {"Plain", "abc", "abc"},
    {"LeadingBlanksTabsAndLineFeedsSkipped", " \t\n abc", "abc"},
    {"TrailingBlanksTrimmed", "abc   ", "abc"},
    {"TrailingTabStays", "abc\t", "abc\t"},
    {"TabBeforeTrailingBlanksStays", "abc\t  ", "abc\t"},
    {"InnerBlanksStay", "a b  c", "a b  c"},
    {"CommaRedoes", "c:\\a,b", std::nullopt},
    {"TrailingCommaRedoes", "abc,", std::nullopt},
    {"QuotedComma", "\"c:\\a,b\"", "c:\\a,b"},
    {"OpenQuoteRunsToTheEnd", "\"abc   ", "abc   "},
    {"SeparatorsAfterClosingQuote", "\"abc\" \t\n", "abc"},
    {"TextAfterClosingQuoteRedoes", "\"abc\"x", std::nullopt},
    {"CommaAfterClosingQuoteRedoes", "\"abc\",", std::nullopt},
    {"EmptyQuotes", "\"\"", ""},
    {"QuoteInsideAnUnquotedValueStays", "ab\"c", "ab\"c"},
};

INSTANTIATE_TEST_SUITE_P(Items, ItemCheck, ::testing::ValuesIn(kItemCases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace quendravil::console
