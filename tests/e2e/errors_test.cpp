// The ways the built program fails and ends, end to end: the error report and its
// key request, the break, redirected input and output, signals from outside, and
// the terminal given back as it was found.

#include <csignal>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/quendravil_run.h"

namespace quendravil::testing {
namespace {

// Drives the built program on a pseudo-terminal the way a user would and compares the screen, row
// by row and counted from 1, with what should stand there. Tests that begin at the file name entry
// use Start; those that need the title or redirect input or output use Launch. Keys or a signal
// then lead to an ending, and the exit status and the restored terminal are checked. The
// difference functions return an empty string for a match and a description otherwise, and
// Eventually repeats such a check until it matches or time runs out.
constexpr int kBlue = 1;
constexpr int kLightGreen = 10;
constexpr int kYellow = 14;

// 31 characters long; the padding to a full row of 80 in the first test depends on that length.
constexpr char kKeyRequest[] = "Hit any key to return to system";
// RowText gives all 80 columns, so an untouched row equals this and not an empty string.
const std::string kBlankRow(80, ' ');

std::string Question(const std::string& name) { return "You want to use " + name + ". Correct (y/n)?"; }

// Up to the ready line with `name` confirmed; the ready key is the caller's.
void ConfirmName(PtyScreen& screen, const std::string& name) {
  // Shared by the tests that go past the question. A failed ASSERT_TRUE leaves only this function,
  // not the test that called it; a caller that must stop then has to ask HasFatalFailure, as
  // TerminationSignal does.
  screen.Type(name + "\r");
  // Row 15 holds at most the first 80 characters of the question. The fixed words take 32, so a
  // name of more than 48 characters runs past the row and only its beginning can be compared.
  ASSERT_TRUE(screen.WaitFor([&](const VtScreen& s) {
    return s.RowText(15).starts_with(Question(name).substr(0, 80));
  })) << screen.Dump();
  // No Enter follows: the question takes a single key, and a carriage return sent here would count
  // as the ready key.
  screen.Type("y");
  ASSERT_TRUE(screen.WaitForText(18, "Ready printer .... then press any key when ready.")) << screen.Dump();
}

// Returns an empty string when the row is the report line for `message`, and otherwise what the
// row reads, which Eventually can show on failure.
std::string ReportDifference(const VtScreen& s, int row, const std::string& message) {
  if (!IsReportLine(s.RowText(row), message)) return "row " + std::to_string(row) + " reads \"" + s.RowText(row) + "\"";
  return {};
}

// On a terminal taller than the screen, so that the line after the end finds room below it.
TEST(ErrorReport, MissingControlFileReportsBelowTheCursorAndTakesOneKeyAfterThePause) {
  QuendravilRun run({.lpt1 = {}, .environment = {}, .shell_command = {}, .rows = 30});
  run.Start();
  auto& screen = run.Screen();
  // Makes sure the settings really change during the run; otherwise finding them restored at the
  // end would prove nothing.
  ASSERT_FALSE(SameSettings(screen.Settings(), UntouchedTerminalSettings())) << "the program runs its terminal raw";
  ConfirmName(screen, "nosuch.fil");
  // The ready key and two more at once: those two wait through the report and the
  // pause, and the pause's end discards them.
  screen.Type(" xy");
  EXPECT_TRUE(Eventually(screen, [](const VtScreen& s) -> std::string {
    if (auto d = ReportDifference(s, 20, "File not found"); !d.empty()) return d;
    // Written into the cells as they stand: the selection screen's light green on blue.
    if (auto d = TextDifference(s, 20, 1, s.RowText(20).substr(0, 58), kLightGreen, kBlue); !d.empty()) return d;
    // The report and the request are two rows apart, and the row between them must stay untouched.
    if (s.RowText(21) != kBlankRow) return "row 21 is not left blank: " + s.RowText(21);
    // Compares the whole row, 31 characters of text and 49 spaces, so leftovers to the right of
    // the request would show.
    if (s.RowText(22) != std::string(kKeyRequest) + std::string(80 - 31, ' ')) return "row 22: " + s.RowText(22);
    return TextDifference(s, 22, 1, kKeyRequest, kLightGreen, kBlue);
  }));
  // Position 0 is demanded, not just presence: the report starts in column 1. The address after
  // these words is left out because its value is not fixed here.
  EXPECT_EQ(screen.RowText(20).find("File not found in module QUENDRA  at address "), 0u);
  // The discarded keys do not answer the request: the program is still waiting.
  EXPECT_FALSE(screen.WaitForExit(std::chrono::milliseconds(2000))) << screen.Dump();
  // Typed after the two seconds above have shown the program still waiting, so this one key alone
  // is what ends it.
  screen.Type("z");
  const ExitStatus status = run.WaitForExit();
  // An error still ends with status 0 here, because the program was not started with
  // --exit-status.
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
  EXPECT_TRUE(GaveTheTerminalBack(screen));
  const CursorState cursor = screen.Cursor();
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.shape, CursorShape::Block) << "the terminal's own shape, as at the start";
  // The line after the end starts below the screen (every row of it has the
  // selection screen's blue), on row 26, and may wrap.
  EXPECT_EQ(screen.RowText(23), std::string(80, ' ')) << screen.Dump();
  EXPECT_TRUE(screen.RowText(26).starts_with("quendravil: File not found (error 53): ")) << screen.Dump();
  // The cursor has moved to column 1 of a later row, so the last line was closed with a line end.
  // How many rows it took is left open, as it may wrap.
  EXPECT_GT(cursor.row, 26);
  EXPECT_EQ(cursor.column, 1);
  // Thirty rows leave room for the last line without scrolling, so the report and the ready line
  // are still found under their old row numbers after the end.
  EXPECT_TRUE(IsReportLine(screen.RowText(20), "File not found")) << screen.Dump();
  EXPECT_EQ(screen.RowText(18).substr(0, 49), "Ready printer .... then press any key when ready.");
}

// The three fields are the test's name, what is typed at the entry and the message expected in the
// report.
struct ReportCase {
  const char* name;
  std::string control_file;
  std::string message;
};
void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

class ControlFileReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ControlFileReport, NamesTheErrorOnRow20AndAsksForAKeyOnRow22) {
  const ReportCase& c = GetParam();
  QuendravilRun run;
  // Creates `folder` by putting a file in it, so that the AFolder case names something that exists
  // but cannot be read as a file. `nofolder` is deliberately not made.
  run.Dir().Write("folder/present.txt", "x\r\n");
  run.Start();
  auto& screen = run.Screen();
  // With the Empty case this types nothing but Enter, and the question is still asked, with no
  // name in it. The error comes later, once the ready key is given.
  ConfirmName(screen, c.control_file);
  screen.Type(" ");
  EXPECT_TRUE(Eventually(screen, [&](const VtScreen& s) -> std::string {
    if (auto d = ReportDifference(s, 20, c.message); !d.empty()) return d;
    return s.RowText(22).starts_with(kKeyRequest) ? "" : "no key request on row 22";
  }));
  // Keys typed during the pause after a report are thrown away, as the first test shows, so the
  // answer goes through this helper and not through a bare Type.
  ASSERT_TRUE(AnswerKeyRequest(screen)) << screen.Dump();
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
  EXPECT_TRUE(GaveTheTerminalBack(screen));
}

// Each name fails for a different reason, and the messages must stay distinct. The doubled
// backslash is one character in the typed name, which the program takes as a folder separator:
// nofolder\x.fil is a missing path, not a missing file.
INSTANTIATE_TEST_SUITE_P(Names, ControlFileReport,
                         ::testing::Values(ReportCase{"NoSuchFile", "nosuch.fil", "File not found"},
                                           ReportCase{"Empty", "", "Bad file name or number"},
                                           ReportCase{"NoSuchFolder", "nofolder\\x.fil", "Path not found"},
                                           ReportCase{"AFolder", "folder", "Path/File access error"},
                                           ReportCase{"Wildcard", "a*.fil", "Bad file name"},
                                           ReportCase{"PrinterDeviceWord", "lpt1:", "Bad file mode"},
                                           ReportCase{"OtherDrive", "d:x.fil", "Device unavailable"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// `send` delivers the break; what must follow is the same for every way of sending it.
struct BreakCase {
  const char* name;
  std::function<void(PtyProcess&)> send;
};
void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

class BreakDuringEntry : public ::testing::TestWithParam<BreakCase> {};

// The edit position is moved back to Home first: the break still writes after the
// whole text.
TEST_P(BreakDuringEntry, ShowsBreakRightAfterTheTextThenTheKeyRequest) {
  QuendravilRun run;
  run.Start();
  auto& screen = run.Screen();
  screen.Type("abcdef");
  screen.PressKey(VTERM_KEY_HOME);
  // Column 3 is the first place after the prompt and its space. Waiting for the cursor to get
  // there ensures that the break meets the moved edit position and not the end of the text.
  ASSERT_TRUE(screen.WaitFor([](const VtScreen& s) {
    return s.RowText(11).starts_with("? abcdef ") && s.Cursor().column == 3;
  })) << screen.Dump();
  GetParam().send(screen);
  EXPECT_TRUE(Eventually(screen, [](const VtScreen& s) -> std::string {
    // The prompt takes 2 columns, the text 6 and *Break* 7, which makes 15 and leaves 65 blanks. A
    // break written at the cursor would overwrite abcdef from column 3.
    if (s.RowText(11) != "? abcdef*Break*" + std::string(80 - 15, ' ')) return "row 11: " + s.RowText(11);
    // Column 9 is the first one after the prompt and the six letters.
    if (auto d = TextDifference(s, 11, 9, "*Break*", -1, kBlue); !d.empty()) return d;
    return s.RowText(12).starts_with(kKeyRequest) ? "" : "no key request on row 12";
  }));
  ASSERT_TRUE(AnswerKeyRequest(screen)) << screen.Dump();
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
  EXPECT_TRUE(GaveTheTerminalBack(screen));
  // Row 15 is where the question stands after an ordinary entry, so a blank row shows that the
  // break ended the entry and did not confirm it.
  EXPECT_EQ(screen.RowText(15), kBlankRow) << "no question after a break";
}

// One break is a key pressed at the terminal, the other a signal from outside that no key goes
// with.
INSTANTIATE_TEST_SUITE_P(Ways, BreakDuringEntry,
                         ::testing::Values(BreakCase{"CtrlC", [](PtyProcess& p) { p.PressCtrl('c'); }},
                                           BreakCase{"SigintFromAnotherProcess",
                                                     [](PtyProcess& p) { p.Signal(SIGINT); }}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Keys typed while the title holds wait in the keyboard's buffer, and a break typed
// after them waits behind them: the entry meets a, b and then the break.
TEST(BreakDuringTheTitle, WaitsBehindTheKeysTypedBeforeIt) {
  constexpr char kTitle[] = " QUENDRAVIL ... A BATCH FILE PRINTER";
  QuendravilRun run;
  // Launch and not Start: Start goes on to the empty entry, and by then the title would be over.
  run.Launch();
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitForText(8, kTitle)) << screen.Dump();
  screen.Type("ab");
  // The signal takes another way than the keys, so without this wait it could overtake them, and
  // the order being tested would not exist.
  ASSERT_TRUE(WaitUntilTypedKeysArrive(screen, 2));
  screen.Signal(SIGINT);
  // A timeout of zero looks at the screen as it is now. If the title had already gone, the entry
  // would have taken the keys directly and a match below would say nothing about the buffer.
  ASSERT_TRUE(screen.WaitFor([&](const VtScreen& s) { return s.RowText(8).find(kTitle) != std::string::npos; },
                             std::chrono::milliseconds(0)))
      << "the title was gone before the break came\n"
      << screen.Dump();
  EXPECT_TRUE(Eventually(screen, [](const VtScreen& s) -> std::string {
    // Two columns of prompt, two letters and seven for *Break* make 11. Both letters must stand
    // before the break although the program read nothing while they were typed.
    if (s.RowText(11) != "? ab*Break*" + std::string(80 - 11, ' ')) return "row 11: " + s.RowText(11);
    return s.RowText(12).starts_with(kKeyRequest) ? "" : "no key request on row 12";
  }));
  ASSERT_TRUE(AnswerKeyRequest(screen)) << screen.Dump();
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
}

// `final_screen` follows the same rule as the other checks: empty for a match, otherwise the
// difference.
struct RedirectedInputCase {
  const char* name;
  std::string keys;  // the whole of standard input
  std::function<std::string(const VtScreen&)> final_screen;
};
void PrintTo(const RedirectedInputCase& c, std::ostream* out) { *out << c.name; }

class RedirectedInput : public ::testing::TestWithParam<RedirectedInputCase> {};

// Standard input is not the console: the keys come from the file, and the program
// ends without a key request.
TEST_P(RedirectedInput, EndsWithoutAKeyRequestWhenTheKeysRunOut) {
  const RedirectedInputCase& c = GetParam();
  // Room below the screen for the line after the end.
  QuendravilRun run(
      QuendravilOptions{.lpt1 = {}, .environment = {}, .shell_command = "exec \"$Q\" < keys.txt", .rows = 30});
  // Written before Launch, because the shell opens keys.txt before it starts the program.
  run.WriteFile("keys.txt", c.keys);
  run.Launch();
  auto& screen = run.Screen();
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
  // The program has ended and draws nothing more, so a single look is enough.
  EXPECT_TRUE(Eventually(screen, c.final_screen, std::chrono::milliseconds(0)));
  // Covers the 25 rows of the program's own screen; the rows below belong to the line after the
  // end.
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(screen.RowText(row).find(kKeyRequest), std::string::npos) << screen.Dump();
  }
  EXPECT_TRUE(GaveTheTerminalBack(screen));
}

// The cases differ in where the keys stop. abc has no Enter, so the entry itself runs dry and
// reports on the next row, 12. nosuch.fil, Enter and y stop at the ready line, which ends with no
// report at all. One more space is the ready key, so the program gets as far as the missing file
// and reports it on row 20.
INSTANTIATE_TEST_SUITE_P(
    Keys, RedirectedInput,
    ::testing::Values(RedirectedInputCase{"ExhaustedDuringTheEntry", "abc",
                                          [](const VtScreen& s) -> std::string {
                                            if (!s.RowText(11).starts_with("? abc ")) return "row 11: " + s.RowText(11);
                                            return ReportDifference(s, 12, "Input past end of file");
                                          }},
                      RedirectedInputCase{"ExhaustedAtTheReadyLineEndsQuietly", "nosuch.fil\ry",
                                          [](const VtScreen& s) -> std::string {
                                            if (!s.RowText(18).starts_with("Ready printer")) return "no ready line";
                                            // A report would start on one of these rows, so all
                                            // six being blank is what shows the quiet ending.
                                            for (int row = 19; row <= 24; ++row) {
                                              if (s.RowText(row) != kBlankRow)
                                                return "row " + std::to_string(row) + ": " + s.RowText(row);
                                            }
                                            return {};
                                          }},
                      RedirectedInputCase{"MissingControlFile", "nosuch.fil\ry ",
                                          [](const VtScreen& s) { return ReportDifference(s, 20, "File not found"); }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(RedirectedOutput, ScreenStaysOnTheTerminalAndTheReportGoesToTheFile) {
  QuendravilRun run(
      QuendravilOptions{.lpt1 = {}, .environment = {}, .shell_command = "exec \"$Q\" > out.txt 2> err.txt"});
  run.Launch();
  auto& screen = run.Screen();
  const auto out = run.Dir() / "out.txt";
  // The program's text is in the file and not on the screen, so the tests cannot wait for a row;
  // the screen's wait is used just to repeat the look at the file.
  auto file_holds = [&](const std::string& text) {
    return screen.WaitFor([&](const VtScreen&) { return ReadAll(out).find(text) != std::string::npos; });
  };
  // The selection screen's clear still acts on the terminal: blue from edge to edge.
  EXPECT_TRUE(Eventually(screen, [](const VtScreen& s) -> std::string {
    // Columns 1 and 80 stand for the whole row: if both edges are blue, the clear reached the full
    // width.
    for (int row = 1; row <= 25; ++row) {
      if (s.Cell(row, 1).background != PcRgb(kBlue) || s.Cell(row, 80).background != PcRgb(kBlue)) {
        return "row " + std::to_string(row) + " is not blue";
      }
    }
    return {};
  }));
  ASSERT_TRUE(file_holds("Path to and name of control file")) << ReadAll(out);
  // ConfirmName would not do here, since it waits for the question and the ready line on rows 15
  // and 18, and both go to the file.
  screen.Type("nosuch.fil\r");
  ASSERT_TRUE(file_holds(Question("nosuch.fil"))) << ReadAll(out);
  // The entry's echo is drawn in the screen's cells, so it stands on the terminal.
  EXPECT_TRUE(Eventually(screen, [](const VtScreen& s) -> std::string {
    // Any row will do, as the prompts that normally come before the name are not on the terminal.
    for (int row = 1; row <= 25; ++row) {
      if (s.RowText(row).find("nosuch.fil") != std::string::npos) return {};
    }
    return "the typed name is not on the terminal";
  }));
  screen.Type("y");
  ASSERT_TRUE(file_holds("Ready printer .... then press any key when ready.")) << ReadAll(out);
  screen.Type(" ");
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
  const std::string written = ReadAll(out);
  // The line end in front is part of the check: the report starts a new line in the file and does
  // not run on from the ready line.
  EXPECT_NE(written.find("\r\nFile not found in module QUENDRA  at address "), std::string::npos) << written;
  // With output redirected the program ends without asking, which is why no key is typed after the
  // ready key.
  EXPECT_EQ(written.find(kKeyRequest), std::string::npos) << written;
  // The line after the end is standard error's, not the screen's.
  EXPECT_EQ(written.find("quendravil:"), std::string::npos) << written;
  EXPECT_TRUE(ReadAll(run.Dir() / "err.txt").starts_with("quendravil: File not found (error 53): "));
  // The report must be in the file alone, not in both places.
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(screen.RowText(row).find("File not found"), std::string::npos) << screen.Dump();
  }
  EXPECT_TRUE(GaveTheTerminalBack(screen));
}

TEST(RedirectedInputAndOutput, KeysFromOneFileTheReportToTheOtherAndNoKeyRequest) {
  QuendravilRun run(
      QuendravilOptions{.lpt1 = {}, .environment = {}, .shell_command = "exec \"$Q\" < keys.txt > out.txt"});
  // Name, Enter, y and the ready key: just enough to reach the missing file, with nothing left
  // over to answer a key request. If one were made, its text would be in out.txt.
  run.WriteFile("keys.txt", "nosuch.fil\ry ");
  run.Launch();
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
  const std::string written = ReadAll(run.Dir() / "out.txt");
  EXPECT_NE(written.find(Question("nosuch.fil")), std::string::npos) << written;
  EXPECT_NE(written.find("\r\nFile not found in module QUENDRA  at address "), std::string::npos) << written;
  EXPECT_EQ(written.find(kKeyRequest), std::string::npos) << written;
  EXPECT_TRUE(GaveTheTerminalBack(run.Screen()));
}

// `reach` starts where Start leaves off and returns once the screen shows the wait to be
// interrupted.
struct TerminationCase {
  const char* name;
  std::function<void(QuendravilRun&)> reach;  // from the empty entry to the wait
  int signal_number = SIGTERM;
};
void PrintTo(const TerminationCase& c, std::ostream* out) { *out << c.name; }

class TerminationSignal : public ::testing::TestWithParam<TerminationCase> {};

TEST_P(TerminationSignal, GivesTheTerminalBackAndEndsByTheSignal) {
  QuendravilRun run;
  run.Start();
  auto& screen = run.Screen();
  GetParam().reach(run);
  // The assertions in `reach` return only from that lambda. Without this check the signal would go
  // out at some other point, and the test would report on a wait it never got to.
  if (::testing::Test::HasFatalFailure()) return;
  const int signal_number = GetParam().signal_number;
  screen.Signal(signal_number);
  const ExitStatus status = run.WaitForExit();
  // The first field is false because the program did not exit by itself; the last must be the very
  // signal sent, so an ordinary exit after restoring the terminal fails.
  EXPECT_EQ(status, (ExitStatus{false, 0, signal_number})) << Describe(status);
  EXPECT_TRUE(GaveTheTerminalBack(screen));
  EXPECT_TRUE(screen.Cursor().visible);
}

// A case without a third value uses SIGTERM. Each lambda waits for text that appears only once its
// wait has begun, and AtTheKeyRequest covers a signal that comes when an error has already been
// reported.
INSTANTIATE_TEST_SUITE_P(
    Waits, TerminationSignal,
    ::testing::Values(TerminationCase{"AtTheEntry",
                                      [](QuendravilRun& run) {
                                        run.Screen().Type("abc");
                                        ASSERT_TRUE(run.Screen().WaitForText(11, "? abc"));
                                      }},
                      TerminationCase{"AtTheQuestion",
                                      [](QuendravilRun& run) {
                                        run.Screen().Type("abc\r");
                                        ASSERT_TRUE(run.Screen().WaitForText(15, Question("abc")));
                                      }},
                      TerminationCase{"AtTheReadyLine", [](QuendravilRun& run) { ConfirmName(run.Screen(), "abc"); }},
                      TerminationCase{"HangUpAtTheQuestion",
                                      [](QuendravilRun& run) {
                                        run.Screen().Type("abc\r");
                                        ASSERT_TRUE(run.Screen().WaitForText(15, Question("abc")));
                                      },
                                      SIGHUP},
                      TerminationCase{"QuitAtTheEntry",
                                      [](QuendravilRun& run) {
                                        run.Screen().Type("abc");
                                        ASSERT_TRUE(run.Screen().WaitForText(11, "? abc"));
                                      },
                                      SIGQUIT},
                      TerminationCase{"AtTheKeyRequest",
                                      [](QuendravilRun& run) {
                                        ConfirmName(run.Screen(), "nosuch.fil");
                                        run.Screen().Type(" ");
                                        ASSERT_TRUE(run.Screen().WaitForText(22, kKeyRequest));
                                      }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(KeyLabelRow, ShownDuringTheEntryAndClearedAtTheEnd) {
  // Room below the screen for the line after the end.
  QuendravilRun run({.lpt1 = {}, .environment = {}, .shell_command = {}, .rows = 30});
  run.Start();
  auto& screen = run.Screen();
  screen.PressCtrl('t');
  std::string labels;
  // Ten fields of 8 columns fill the 80 of row 25. Fields 1 to 9 are a digit and 7 spaces and take
  // 72 columns, so the 10 starts in column 73, where its colour is checked.
  for (int field = 1; field <= 10; ++field) {
    std::string text = std::to_string(field);
    labels += text + std::string(8 - text.size(), ' ');
  }
  EXPECT_TRUE(Eventually(screen, [&](const VtScreen& s) -> std::string {
    if (s.RowText(25) != labels) return "row 25: " + s.RowText(25);
    if (auto d = TextDifference(s, 25, 73, "10", kYellow, kBlue); !d.empty()) return d;
    // Drawing the labels must leave the entry usable, so the cursor has to be back on row 11 in
    // its first column after the prompt.
    return s.Cursor().row == 11 && s.Cursor().column == 3 ? "" : "the cursor did not go back to the entry";
  }));
  ConfirmName(screen, "nosuch.fil");
  screen.Type(" ");
  ASSERT_TRUE(screen.WaitForText(22, kKeyRequest)) << screen.Dump();
  // Looked at again at the key request: confirming a name and reporting an error must both leave
  // the labels alone.
  EXPECT_EQ(screen.RowText(25), labels);
  ASSERT_TRUE(AnswerKeyRequest(screen)) << screen.Dump();
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
  // The end clears this row and no more: the report on row 20 has to survive it.
  EXPECT_EQ(screen.RowText(25), kBlankRow) << screen.Dump();
  EXPECT_TRUE(IsReportLine(screen.RowText(20), "File not found")) << screen.Dump();
  EXPECT_TRUE(GaveTheTerminalBack(screen));
}

}  // namespace
}  // namespace quendravil::testing
