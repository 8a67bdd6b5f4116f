// The opening screens of the built program, end to end: the title, the selection
// screen with its line entry, the Y/N question and the ready line. Each run is
// the real program on an 80x25 pty, read back through libvterm.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/quendravil_run.h"

namespace quendravil::testing {
namespace {

// Colour numbers of the 16-colour PC text palette. PcRgb turns one into the RGB value that a
// screen cell is compared with; the title test also passes 0, 4 and 5 as bare numbers.
constexpr int kBlue = 1;
constexpr int kBrown = 6;
constexpr int kLightGrey = 7;
constexpr int kLightGreen = 10;
constexpr int kLightRed = 12;
constexpr int kYellow = 14;
constexpr int kBrightWhite = 15;

// The leading blank belongs to the title: placed at column 20, it puts the Q in column 21 and the
// last letter in column 55, since the text has 36 characters.
constexpr char kTitle[] = " QUENDRAVIL ... A BATCH FILE PRINTER";
constexpr char kPathRequest[] = "Path to and name of control file (Example c:\\batch\\control.fil):";
constexpr char kReadyLine[] = "Ready printer .... then press any key when ready.";
// Exactly as wide as the screen, because whole rows are compared with it; a shorter or longer
// string would match no row.
const std::string kBlankRow(80, ' ');

// The fixed words take 16 characters before the name and 16 after it, so a name of up to 48
// characters keeps the question on one 80-column row. Longer names wrap, which the 60- and
// 255-character tests work out from this same string.
std::string Question(const std::string& name) { return "You want to use " + name + ". Correct (y/n)?"; }

// Every cell of rows first..last has this background.
std::string BackgroundDifference(const VtScreen& s, int first, int last, int background) {
  // Rows and columns count from 1 and both bounds are included. The scan runs row by row and stops
  // at the first wrong cell, so the message names the topmost, leftmost one; an empty string means
  // no difference, the convention of the other difference helpers here too.
  for (int row = first; row <= last; ++row) {
    for (int column = 1; column <= 80; ++column) {
      if (s.Cell(row, column).background != PcRgb(background)) {
        return "row " + std::to_string(row) + " column " + std::to_string(column) + " has another background";
      }
    }
  }
  return {};
}

// The row holds `text` from `column` and blanks everywhere else.
std::string RowDifference(const VtScreen& s, int row, int column, const std::string& text) {
  // The text overwrites a blank row, so stray characters on either side of it count as a
  // difference, and an empty text asks for a blank row. Text that ran past column 80 would make
  // the wanted string longer than a row and could not match; callers split wrapped text
  // themselves.
  std::string wanted = kBlankRow;
  wanted.replace(static_cast<std::size_t>(column - 1), text.size(), text);
  if (s.RowText(row) != wanted) return "row " + std::to_string(row) + " reads \"" + s.RowText(row) + "\"";
  return {};
}

// Characters and colours of rows first..last, for comparing two moments.
std::string Picture(const VtScreen& s, int first, int last) {
  // Rows are appended from top to bottom, so a picture of rows 1 to 17 can be compared with the
  // beginning of a picture of rows 1 to 24. The confirmation test depends on that order.
  std::string picture;
  for (int row = first; row <= last; ++row) {
    picture += s.RowText(row) + "\n";
    for (int column = 1; column <= 80; ++column) {
      const ScreenCell cell = s.Cell(row, column);
      for (const host::Rgb& rgb : {cell.foreground, cell.background}) {
        // The colour parts go in as raw bytes, zeros included. The string is for comparing, not
        // for printing or for passing on as a C string.
        picture += {static_cast<char>(rgb.red), static_cast<char>(rgb.green), static_cast<char>(rgb.blue)};
      }
    }
    picture += "\n";
  }
  return picture;
}

// The whole selection screen as it stands before anything is typed.
std::string FreshSelectionDifference(const VtScreen& s) {
  // The braced list is built in full before the loop starts; the loop then returns the first
  // difference in list order. Colours come from TextDifference, while RowDifference also requires
  // the rest of the row to be blank.
  for (auto difference : {
           RowDifference(s, 1, 1, ""),
           RowDifference(s, 2, 2, "This program will print a batch job of files. First though I must"),
           RowDifference(s, 3, 1, "get the name of the file you will be using as your control"),
           RowDifference(s, 4, 1, "file. I will also need to know where it is located."),
           TextDifference(s, 2, 2, "This program will print a batch job of files. First though I must", kLightGreen,
                          kBlue),
           TextDifference(s, 4, 1, "file. I will also need to know where it is located.", kLightGreen, kBlue),
           RowDifference(s, 10, 1, kPathRequest),
           TextDifference(s, 10, 1, kPathRequest, kBrown, kBlue),
           RowDifference(s, 11, 1, "? "),
           TextDifference(s, 11, 1, "? ", kYellow, kBlue),
           BackgroundDifference(s, 1, 25, kBlue),
       }) {
    if (!difference.empty()) return difference;
  }
  // These are the rows that the list above does not cover. A refused or abandoned entry would
  // leave its text here, for example the old question on row 15, so this check is what tells a
  // redrawn screen from one that was merely written over.
  for (int row : {5, 6, 7, 8, 9, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}) {
    if (s.RowText(row) != kBlankRow) return "row " + std::to_string(row) + " is not blank: " + s.RowText(row);
  }
  // Column 3 is the first place after the two characters of "? ". The underline shape is the one
  // the entry shows while typing overwrites; the edit cases expect a block after Ins.
  const CursorState cursor = s.Cursor();
  if (!cursor.visible || cursor.row != 11 || cursor.column != 3 || cursor.shape != CursorShape::Underline) {
    return "the cursor is not a visible underline at row 11, column 3";
  }
  return {};
}

TEST(TitleScreen, TitleInYellowOnLightGreyAtRow8Column20AndLightGreyEverywhere) {
  QuendravilRun run;
  // Launch is used where the title itself matters, here and in the two tests of early typing. The
  // tests that call Start go straight on to the selection screen.
  run.Launch();
  EXPECT_TRUE(Eventually(run.Screen(), [](const VtScreen& s) -> std::string {
    // The last notice line is drawn last; with it the whole screen stands.
    if (!s.Cell(23, 5).ShowsText()) return "the notice of row 23 is not there yet";
    if (auto d = TextDifference(s, 8, 20, kTitle, kYellow, kLightGrey); !d.empty()) return d;
    if (auto d = RowDifference(s, 8, 20, kTitle); !d.empty()) return d;  // ends at column 55
    // The expected character is read from the screen itself, so these checks fix the colours of
    // column 1 and not the wording of the notices. The rows below are treated the same way.
    for (int row : {12, 13}) {
      if (auto d = TextDifference(s, row, 1, s.RowText(row).substr(0, 1), 0, kLightGrey); !d.empty()) return d;
    }
    for (int row : {15, 16, 17, 18}) {
      if (auto d = TextDifference(s, row, 1, s.RowText(row).substr(0, 1), 4, kLightGrey); !d.empty()) return d;
    }
    if (auto d = TextDifference(s, 20, 1, s.RowText(20).substr(0, 1), 5, kLightGrey); !d.empty()) return d;
    // Index 4 of the row text is column 5; the next check makes sure that nothing stands in the
    // four columns before it.
    if (auto d = TextDifference(s, 23, 5, s.RowText(23).substr(4, 1), kBrightWhite, kLightGrey); !d.empty()) return d;
    if (s.RowText(23).substr(0, 4) != "    ") return "row 23 does not begin in column 5";
    // The rows without text: all but the title's row 8 and the notice rows 12, 13, 15 to 18, 20
    // and 23. A new notice line means moving its row out of this list.
    for (int row : {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 14, 19, 21, 22, 24, 25}) {
      if (s.RowText(row) != kBlankRow) return "row " + std::to_string(row) + " is not blank: " + s.RowText(row);
    }
    return BackgroundDifference(s, 1, 25, kLightGrey);
  }));
}

TEST(SelectionScreen, ExplainsAsksForThePathAndWaitsAtAnEmptyEntry) {
  QuendravilRun run;
  run.Start();
  EXPECT_TRUE(Eventually(run.Screen(), FreshSelectionDifference));
  // Row 11, column 1 holds the question mark of the prompt. The check watches it for 800 ms,
  // because a single look could not tell blinking text from steady text.
  EXPECT_FALSE(run.Screen().SeesBlinking(11, 1, std::chrono::milliseconds(800)));
}

TEST(SelectionScreen, KeysTypedDuringTheTitleAreTheEntrysFirstInput) {
  QuendravilRun run;
  run.Launch();
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitForText(8, kTitle)) << screen.Dump();
  screen.Type("name\r");
  // A limit of zero asks about the screen as it is now. Without this check the keys might have
  // reached the entry itself on a slow machine, and the test would pass without having tested
  // typing during the title.
  ASSERT_TRUE(screen.WaitFor([](const VtScreen& s) { return s.RowText(8).find(kTitle) != std::string::npos; },
                             std::chrono::milliseconds(0)))
      << "the title was gone before the keys were typed\n"
      << screen.Dump();
  EXPECT_TRUE(Eventually(screen, [](const VtScreen& s) -> std::string {
    if (auto d = RowDifference(s, 11, 1, "? name"); !d.empty()) return d;
    return TextDifference(s, 15, 1, Question("name"), kBrightWhite, kBlue);
  }));
}

// Typed while the shell still starts the program: the terminal, not yet raw, turned
// the Enter into a line feed on the way in (ICRNL), and it still ends the entry.
TEST(SelectionScreen, KeysTypedBeforeTheProgramStartsAreTheEntrysFirstInput) {
  // The half-second sleep keeps the shell in charge of the terminal while the keys below arrive;
  // exec then puts the program in the shell's place on the same terminal, where the typed bytes
  // are waiting.
  QuendravilRun run({.lpt1 = "", .environment = {}, .shell_command = "sleep 0.5; exec \"$Q\""});
  run.Launch();
  auto& screen = run.Screen();
  screen.Type("name\r");
  EXPECT_TRUE(Eventually(screen, [](const VtScreen& s) -> std::string {
    if (auto d = RowDifference(s, 11, 1, "? name"); !d.empty()) return d;
    return TextDifference(s, 15, 1, Question("name"), kBrightWhite, kBlue);
  }));
}

// One key of an entry: typed bytes, or a key of the terminal.
struct Key {
  std::string typed;
  // VTERM_KEY_NONE marks a key that is given by its bytes in typed. With any other value Press
  // ignores typed and sends the terminal key with its modifiers.
  VTermKey key = VTERM_KEY_NONE;
  VTermModifier modifiers = VTERM_MOD_NONE;
};
Key Typed(std::string text) { return {std::move(text)}; }
Key Pressed(VTermKey key, VTermModifier modifiers = VTERM_MOD_NONE) { return {"", key, modifiers}; }

void Press(PtyScreen& screen, const Key& key) {
  if (key.key == VTERM_KEY_NONE) {
    screen.Type(key.typed);
  } else {
    screen.PressKey(key.key, key.modifiers);
  }
}

// One editing sequence and the state it must leave, checked twice: on the entry row before Enter,
// and as the name in the question afterwards.
struct EditCase {
  const char* name;
  std::vector<Key> keys;
  std::string shown;  // row 11 after "? "
  // Screen column counted from 1. The prompt takes two columns, so a cursor behind n characters of
  // the entry stands in column n + 3.
  int cursor_column;
  CursorShape shape;
  std::string value;  // the name in the question
};
// GoogleTest finds this overload by the parameter's type and uses it in its messages, so a failing
// case shows its name and not the bytes of the struct.
void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

class LineEntryEdit : public ::testing::TestWithParam<EditCase> {};

TEST_P(LineEntryEdit, ShowsTheEditedTextAndConfirmsItsValue) {
  const EditCase& c = GetParam();
  QuendravilRun run;
  run.Start();
  auto& screen = run.Screen();
  // The keys go out back to back, without waiting for the screen after each. A case with Esc
  // followed by another key would not work here, because the two could be read as one Alt key.
  for (const Key& key : c.keys) Press(screen, key);
  EXPECT_TRUE(Eventually(screen, [&](const VtScreen& s) -> std::string {
    if (auto d = RowDifference(s, 11, 1, "? " + c.shown); !d.empty()) return d;
    if (auto d = TextDifference(s, 11, 1, "? " + c.shown, kYellow, kBlue); !d.empty()) return d;
    const CursorState cursor = s.Cursor();
    if (!cursor.visible || cursor.row != 11 || cursor.column != c.cursor_column || cursor.shape != c.shape) {
      return "cursor at row " + std::to_string(cursor.row) + " column " + std::to_string(cursor.column) +
             (cursor.shape == CursorShape::Block ? " block" : " other shape") + (cursor.visible ? "" : " hidden");
    }
    return {};
  }));
  // Enter is sent after the check above has finished, since it ends the entry whose cursor and
  // text are being examined.
  screen.Type("\r");
  EXPECT_TRUE(Eventually(screen, [&](const VtScreen& s) -> std::string {
    if (auto d = RowDifference(s, 15, 1, Question(c.value)); !d.empty()) return d;
    return TextDifference(s, 15, 1, Question(c.value), kBrightWhite, kBlue);
  }));
}

// The expected columns follow from the text before the cursor. Ctrl+Left in "one two" goes back to
// the t at offset 4, X overwrites it, and the cursor behind five characters is in column 8. In the
// last case 2 blanks, 8 characters and 3 blanks put it in column 16; that column is what shows the
// trailing blanks were taken, as they look like an empty row. The question then has the name
// without them.
INSTANTIATE_TEST_SUITE_P(
    Keys, LineEntryEdit,
    ::testing::Values(EditCase{"OverwriteAtHome",
                               {Typed("abc"), Pressed(VTERM_KEY_HOME), Typed("x")},
                               "xbc",
                               4,
                               CursorShape::Underline,
                               "xbc"},
                      EditCase{"InsertAtHomeWithABlockCursor",
                               {Typed("abc"), Pressed(VTERM_KEY_HOME), Pressed(VTERM_KEY_INS), Typed("x")},
                               "xabc",
                               4,
                               CursorShape::Block,
                               "xabc"},
                      EditCase{"BackspaceAtTheStartDeletesTheFirstCharacter",
                               {Typed("abc"), Pressed(VTERM_KEY_HOME), Pressed(VTERM_KEY_BACKSPACE)},
                               "bc",
                               3,
                               CursorShape::Underline,
                               "bc"},
                      EditCase{"CtrlLeftGoesToTheStartOfTheWord",
                               {Typed("one two"), Pressed(VTERM_KEY_LEFT, VTERM_MOD_CTRL), Typed("X")},
                               "one Xwo",
                               8,
                               CursorShape::Underline,
                               "one Xwo"},
                      EditCase{"BlanksAroundTheNameAreNotPartOfIt",
                               {Typed("  c:\\x.fil   ")},
                               "  c:\\x.fil   ",
                               16,
                               CursorShape::Underline,
                               "c:\\x.fil"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Esc stands alone only when nothing follows it within the terminal's escape wait,
// so the next key waits until Esc has visibly acted.
TEST(LineEntry, EscDeletesTheTextAndEnterThenGivesTheEmptyName) {
  QuendravilRun run;
  run.Start();
  auto& screen = run.Screen();
  screen.Type("abc");
  // Waiting for the text first makes sure that Esc has something to delete; otherwise the empty
  // row checked next could be one that was never filled.
  ASSERT_TRUE(screen.WaitForText(11, "? abc")) << screen.Dump();
  screen.PressKey(VTERM_KEY_ESCAPE);
  EXPECT_TRUE(Eventually(screen, [](const VtScreen& s) -> std::string {
    if (auto d = RowDifference(s, 11, 1, "? "); !d.empty()) return d;
    const CursorState cursor = s.Cursor();
    return cursor.row == 11 && cursor.column == 3 ? "" : "the cursor is not at row 11, column 3";
  }));
  screen.Type("\r");
  EXPECT_TRUE(Eventually(screen, [](const VtScreen& s) { return RowDifference(s, 15, 1, Question("")); }));
  // Spells out what the helper yields for an empty name: nothing stands between "use " and the
  // period.
  ASSERT_EQ(Question(""), "You want to use . Correct (y/n)?");
}

struct AnswerCase {
  const char* name;
  std::string key;
  // True expects the ready line below the question; false expects the selection screen to start
  // over.
  bool confirms;
};
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class ConfirmationAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ConfirmationAnswer, YLeadsToTheReadyLineAndNToAFreshScreen) {
  const AnswerCase& c = GetParam();
  QuendravilRun run;
  run.Start();
  auto& screen = run.Screen();
  screen.Type("first\r");
  ASSERT_TRUE(screen.WaitForText(15, Question("first"))) << screen.Dump();
  screen.Type(c.key);
  if (c.confirms) {
    EXPECT_TRUE(Eventually(screen, [](const VtScreen& s) -> std::string {
      if (auto d = RowDifference(s, 18, 1, kReadyLine); !d.empty()) return d;
      if (auto d = TextDifference(s, 18, 1, kReadyLine, kLightRed, kBlue); !d.empty()) return d;
      // The question must still stand on row 15: confirming adds the ready line below and does not
      // redraw the screen.
      return RowDifference(s, 15, 1, Question("first"));
    }));
    return;
  }
  // The whole fresh screen is required, so the first name and its question must be gone. The
  // second entry then shows that the restarted screen takes a name and a Y like the first one did.
  EXPECT_TRUE(Eventually(screen, FreshSelectionDifference));
  screen.Type("second\r");
  EXPECT_TRUE(Eventually(screen, [](const VtScreen& s) { return RowDifference(s, 15, 1, Question("second")); }));
  screen.Type("y");
  EXPECT_TRUE(screen.WaitForText(18, kReadyLine)) << screen.Dump();
}

INSTANTIATE_TEST_SUITE_P(Keys, ConfirmationAnswer,
                         ::testing::Values(AnswerCase{"UpperY", "Y", true}, AnswerCase{"LowerY", "y", true},
                                           AnswerCase{"UpperN", "N", false}, AnswerCase{"LowerN", "n", false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ConfirmationQuestion, KeysOtherThanYAndNChangeNothingAndSoundNothing) {
  QuendravilRun run;
  run.Start();
  auto& screen = run.Screen();
  screen.Type("nosuch.fil\r");
  ASSERT_TRUE(screen.WaitForText(15, Question("nosuch.fil"))) << screen.Dump();
  std::string before;
  // The condition is true at its first call; WaitFor serves here to hand over the screen so that
  // its picture can be copied.
  ASSERT_TRUE(screen.WaitFor([&](const VtScreen& s) {
    before = Picture(s, 1, 24);
    return true;
  }));
  // Taken after the question stands and before the ignored keys, so that any bell they cause shows
  // up as a difference at the end.
  const int bells = screen.BellCount();

  // None of the keys from here to Esc is a y or an n, in either case. They cover Enter, printable
  // characters, function and cursor keys, Tab, Backspace and a control key.
  screen.Type("\r");
  screen.Type("aq1 ");
  screen.PressKey(FunctionKey(1));
  screen.PressKey(VTERM_KEY_UP);
  screen.PressKey(VTERM_KEY_LEFT);
  screen.PressKey(VTERM_KEY_TAB);
  screen.PressKey(VTERM_KEY_BACKSPACE);
  screen.PressCtrl('c');  // an ordinary key here, not a break
  screen.PressKey(VTERM_KEY_ESCAPE);
  // A lone Esc is a key only after the terminal's escape wait (50 ms); a key typed
  // sooner would make it Alt and that key. A person pauses longer than this.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  screen.Type("Y");

  ASSERT_TRUE(screen.WaitForText(18, kReadyLine)) << screen.Dump();
  std::string after;
  ASSERT_TRUE(screen.WaitFor([&](const VtScreen& s) {
    // Stops at row 17 because the Y has by now drawn the ready line on row 18, which the earlier
    // picture cannot contain.
    after = Picture(s, 1, 17);
    return true;
  }));
  // Cutting the first picture to the length of the second leaves its rows 1 to 17, so characters
  // and colours are compared over the same area.
  EXPECT_EQ(after, before.substr(0, after.size())) << screen.Dump();
  EXPECT_EQ(screen.BellCount(), bells);
  // Had any of those keys answered the question, a later one would have been the
  // ready key, and the report of the missing control file would follow at once.
  EXPECT_FALSE(screen.WaitForText(20, "File not found", std::chrono::milliseconds(500))) << screen.Dump();
  // The blank is the ready key. Its report shows that the program was still waiting at the ready
  // line and had not used up an earlier key for it.
  screen.Type(" ");
  EXPECT_TRUE(Eventually(screen, [](const VtScreen& s) {
    return IsReportLine(s.RowText(20), "File not found") ? std::string() : "no report on row 20";
  }));
}

TEST(ConfirmationQuestion, ASixtyCharacterNameWrapsTheQuestionOntoRow16) {
  // The parts have 9, 10, 26 and 15 characters, 60 in all. With the 32 fixed characters the
  // question is 92 long, so 80 fill row 15 and the last 12, "rrect (y/n)?", go to row 16. The
  // entry itself, 62 columns with its prompt, stays on row 11.
  const std::string name = "c:\\batch\\" + std::string("abcdefghij") + "klmnopqrstuvwxyz0123456789" + "ABCDEFGHIJKLMNO";
  ASSERT_EQ(name.size(), 60u);
  QuendravilRun run;
  run.Start();
  auto& screen = run.Screen();
  screen.Type(name + "\r");
  const std::string question = Question(name);
  EXPECT_TRUE(Eventually(screen, [&](const VtScreen& s) -> std::string {
    if (auto d = RowDifference(s, 11, 1, "? " + name); !d.empty()) return d;
    if (auto d = RowDifference(s, 15, 1, question.substr(0, 80)); !d.empty()) return d;
    if (auto d = TextDifference(s, 15, 1, question.substr(0, 80), kBrightWhite, kBlue); !d.empty()) return d;
    if (auto d = RowDifference(s, 16, 1, question.substr(80)); !d.empty()) return d;
    return TextDifference(s, 16, 1, question.substr(80), kBrightWhite, kBlue);
  }));
  ASSERT_EQ(question.substr(80), "rrect (y/n)?");
}

// A refused entry leaves its row, skips one, says so and prompts again; the
// question follows only the valid entry, on row 15 as always.
TEST(LineEntry, ACommaOutsideQuotesIsRefusedAndTheQuotedNameIsTaken) {
  QuendravilRun run;
  run.Start();
  auto& screen = run.Screen();
  screen.Type("c:\\a,b\r");
  EXPECT_TRUE(Eventually(screen, [](const VtScreen& s) -> std::string {
    // Row 15 must still be blank, which shows that the refused entry led to no question. The
    // cursor check below then makes sure that the new prompt is ready for input.
    for (auto d :
         {RowDifference(s, 11, 1, "? c:\\a,b"), RowDifference(s, 12, 1, ""), RowDifference(s, 13, 1, "Redo from start"),
          RowDifference(s, 14, 1, "? "), RowDifference(s, 15, 1, "")}) {
      if (!d.empty()) return d;
    }
    if (auto d = TextDifference(s, 13, 1, "Redo from start", kYellow, kBlue); !d.empty()) return d;
    return s.Cursor().row == 14 && s.Cursor().column == 3 ? "" : "the cursor is not at row 14, column 3";
  }));
  screen.Type("\"c:\\a,b\"\r");
  EXPECT_TRUE(Eventually(screen, [](const VtScreen& s) -> std::string {
    // The quotes stay visible in the entry row but are not part of the name, so the question shows
    // the name without them.
    if (auto d = RowDifference(s, 14, 1, "? \"c:\\a,b\""); !d.empty()) return d;
    return RowDifference(s, 15, 1, Question("c:\\a,b"));
  }));
}

// The longest entry wraps from row 11 into row 14; one character more is refused
// with the bell.
TEST(LineEntry, TakesAtMost255CharactersAndRingsTheBellForMore) {
  std::string name;
  // The alphabet repeats every 26 letters and a row has 80 columns, so neighbouring rows begin
  // with different letters and text wrapped at the wrong place is noticed.
  for (int i = 0; name.size() < 255; ++i) name += static_cast<char>('a' + i % 26);
  QuendravilRun run;
  run.Start();
  auto& screen = run.Screen();
  screen.Type(name);
  ASSERT_TRUE(Eventually(screen, [&](const VtScreen& s) -> std::string {
    // Row 11 has room for 78 characters after the prompt, and rows 12 and 13 take 80 each. Row 14
    // therefore starts at offset 238 and holds the last 17. Waiting for it also means that all 255
    // characters were taken before the bell count is read.
    if (auto d = RowDifference(s, 14, 1, name.substr(78 + 80 + 80)); !d.empty()) return d;
    return RowDifference(s, 11, 1, "? " + name.substr(0, 78));
  }));
  const int bells = screen.BellCount();
  screen.Type("!");
  // Exactly one more bell than before: the refused character rings once, and the 255 accepted ones
  // are already behind the count.
  EXPECT_TRUE(screen.WaitFor([&](const VtScreen& s) { return s.BellCount() == bells + 1; })) << screen.Dump();
  screen.Type("\r");
  const std::string question = Question(name);
  EXPECT_TRUE(Eventually(screen, [&](const VtScreen& s) -> std::string {
    // Row 14 must be unchanged, so the refused exclamation mark is neither shown nor part of the
    // name. The question has 16 + 255 + 16 = 287 characters: three full rows from row 15 on and 47
    // characters on row 18.
    if (auto d = RowDifference(s, 14, 1, name.substr(238)); !d.empty()) return d;
    for (int row = 15; row <= 18; ++row) {
      const std::string part = question.substr(static_cast<std::size_t>(row - 15) * 80, 80);
      if (auto d = RowDifference(s, row, 1, part); !d.empty()) return d;
    }
    return {};
  }));
}

// Keys typed ahead meet each wait in turn: the question takes the waiting n, the
// fresh entry the next name, the question its y, the ready line the blank.
TEST(ConfirmationQuestion, KeysTypedAheadAnswerEachWaitInTurn) {
  QuendravilRun run;
  run.Start();
  auto& screen = run.Screen();
  screen.Type("first\rnsecond\ry ");
  EXPECT_TRUE(Eventually(screen, [](const VtScreen& s) -> std::string {
    // The report is looked for first because it comes last: once it stands, all the typed keys
    // have been used. No file named second was written for this run, so reading it as the control
    // file ends in this report.
    if (!IsReportLine(s.RowText(20), "File not found")) return "no report on row 20";
    if (auto d = RowDifference(s, 11, 1, "? second"); !d.empty()) return d;
    if (auto d = RowDifference(s, 15, 1, Question("second")); !d.empty()) return d;
    return RowDifference(s, 18, 1, kReadyLine);
  }));
}

struct ReadyKeyCase {
  const char* name;
  Key key;
};
void PrintTo(const ReadyKeyCase& c, std::ostream* out) { *out << c.name; }

class ReadyLine : public ::testing::TestWithParam<ReadyKeyCase> {};

// The program goes on to read the control file; a name that names no file makes
// the cursor's place visible: the report stands on the row below it.
TEST_P(ReadyLine, AnyKeyGoesOnWithTheCursorAtRow19Column1) {
  QuendravilRun run;
  run.Start();
  auto& screen = run.Screen();
  screen.Type("nosuch.fil\r");
  // Each key is sent after its prompt has appeared, so the key under test can meet no other wait
  // than the ready line.
  ASSERT_TRUE(screen.WaitForText(15, Question("nosuch.fil"))) << screen.Dump();
  screen.Type("y");
  ASSERT_TRUE(screen.WaitForText(18, kReadyLine)) << screen.Dump();
  Press(screen, GetParam().key);
  EXPECT_TRUE(Eventually(screen, [](const VtScreen& s) -> std::string {
    if (!IsReportLine(s.RowText(20), "File not found")) return "no report on row 20";
    if (auto d = RowDifference(s, 18, 1, kReadyLine); !d.empty()) return d;
    if (auto d = RowDifference(s, 15, 1, Question("nosuch.fil")); !d.empty()) return d;
    if (s.RowText(19) != kBlankRow) return "row 19 is not blank: " + s.RowText(19);
    return {};
  }));
}

// N, Y and Enter are among the cases because the question before treats them differently: there n
// starts over and Enter does nothing, while here they go on like the blank. F1 and Down stand for
// keys that are not characters.
INSTANTIATE_TEST_SUITE_P(Keys, ReadyLine,
                         ::testing::Values(ReadyKeyCase{"Space", Typed(" ")}, ReadyKeyCase{"N", Typed("n")},
                                           ReadyKeyCase{"Y", Typed("Y")},
                                           ReadyKeyCase{"Enter", Pressed(VTERM_KEY_ENTER)},
                                           ReadyKeyCase{"F1", Pressed(FunctionKey(1))},
                                           ReadyKeyCase{"Down", Pressed(VTERM_KEY_DOWN)}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace quendravil::testing
