// Files made on Linux, end to end on a terminal: files named on the command line
// (the title, then the ready line on the selection screen's blue, the jobs in order,
// the printer's bytes and the echo in code page 437, the count of characters
// printed as '?' after the end); --linux-files with a control file of long
// mixed-case names and LF line ends, a name that two files match without regard to
// case; and what a run started the DOS way tells of Linux files it met.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/quendravil_run.h"

namespace quendravil::testing {
namespace {

constexpr char kReadyLine[] = "Ready printer .... then press any key when ready.";

// What the printer receives for one file: each line with CR LF, then a form feed line.
std::string Printed(std::initializer_list<std::string> lines) {
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes + "\f\r\n";
}

// The program started by the shell with `arguments` (shell words), its standard
// error kept in err.txt of the run's directory.
QuendravilOptions WithArguments(const std::string& arguments) {
  QuendravilOptions options;
  options.shell_command = "exec \"$Q\" " + arguments + " 2>err.txt";
  return options;
}

std::string ErrorLines(QuendravilRun& run) { return ReadAll(run.Dir() / "err.txt"); }

// The selection screen as its first step leaves it, with only the ready line on it.
std::string ReadyScreenProblems(const VtScreen& s) {
  std::string problems = TextDifference(s, 18, 1, kReadyLine, 12, 1);
  for (int row = 1; row <= 24; ++row) {
    if (row == 18) continue;
    if (const auto diff = TextDifference(s, row, 1, std::string(80, ' '), -1, 1); !diff.empty()) {
      problems += "row " + std::to_string(row) + ": " + diff + "\n";
    }
  }
  return problems;
}

TEST(NamedFiles, PrintInOrderAsLinuxTextInCodePage437) {
  QuendravilRun run(WithArguments("a.txt 'Meeting Notes.md' dir/utf8.txt"));
  run.WriteFile("a.txt", "alpha one\nalpha two\n");
  run.WriteFile("Meeting Notes.md", "# Notes\r\n\r\nold Mac\rend\n");
  run.WriteFile("dir/utf8.txt",
                "Caf\xC3\xA9 \xC3\xBC \xE2\x94\x80 \xE2\x80\x94 \xE2\x82\xAC \xE6\xBC\xA2\xE5\xAD\x97 "
                "\xE2\x86\x92 \xE2\x80\x9C"
                "done\xE2\x80\x9D\n"
                "plain\n");
  run.Launch();
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitForText(18, kReadyLine)) << screen.Dump();
  EXPECT_TRUE(Eventually(screen, ReadyScreenProblems));

  // The ready key; x dropped before each file and after each line of the first
  // two; p after the third file's first line pauses it with its echo on screen.
  screen.Type(" xxxxxxxxxp");
  const std::string first = "Caf\x82 \x81 \xC4 -- EUR ?? -> \"done\"";
  EXPECT_TRUE(Eventually(screen, [&](const VtScreen& s) -> std::string {
    if (const auto diff = TextDifference(s, 1, 1, first, 14, 0); !diff.empty()) return "row 1: " + diff;
    if (s.RowText(11).find("You have paused printing") == std::string::npos) return "no pause line";
    return StatusAreaProblems(s, "   Printing: dir/utf8.txt which is  3  of  3 to print.");
  }));
  screen.Type("z");
  FinishAtTheCompletionScreen(run);

  EXPECT_EQ(run.PrinterBytes(), Printed({"alpha one", "alpha two"}) + Printed({"# Notes", "", "old Mac", "end"}) +
                                    Printed({first, "plain"}));
  EXPECT_EQ(ErrorLines(run), "quendravil: dir/utf8.txt: 2 characters have no code page 437 form and printed as '?'\n");
}

// Every file is looked at first: a missing one, a folder, and the run never starts.
TEST(NamedFiles, OneThatCannotBeReadStopsTheRunBeforeTheTerminal) {
  QuendravilRun run(WithArguments("--exit-status a.txt chapter3.txt dir"));
  run.WriteFile("a.txt", "alpha\n");
  run.WriteFile("dir/b.txt", "beta\n");
  run.Launch();
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 2, 0})) << Describe(status);
  EXPECT_EQ(ErrorLines(run),
            "quendravil: chapter3.txt: No such file or directory\n"
            "quendravil: dir: Is a directory\n");
  EXPECT_EQ(run.Screen().BytesReceived(), 0u) << run.Screen().Dump();
  EXPECT_TRUE(GaveTheTerminalBack(run.Screen()));
  EXPECT_EQ(run.PrinterBytes(), "");
}

TEST(LinuxControlFile, LongMixedCaseNamesWithLfEndsPrintInOrder) {
  QuendravilRun run(WithArguments("--linux-files"));
  run.WriteFile("List of Files.txt",
                "chapter eleven.txt\nMeeting-Notes-January.TXT\n\nsub dir/deep notes.md\r\nchapter eleven.txt\n");
  run.WriteFile("Chapter Eleven.txt", "eleven\n");
  run.WriteFile("meeting-notes-january.txt", "notes\r\n");
  run.WriteFile("Sub Dir/Deep Notes.md", "deep\n");
  run.Start();
  run.SelectControlFile("list of files.TXT");
  FinishAtTheCompletionScreen(run);
  EXPECT_EQ(run.PrinterBytes(), Printed({"eleven"}) + Printed({"notes"}) + Printed({"deep"}) + Printed({"eleven"}));
  EXPECT_EQ(ErrorLines(run), "");
}

struct RefusedNameCase {
  const char* label;
  std::string list;
  std::string message;
  std::string error_line_holds;
};
void PrintTo(const RefusedNameCase& c, std::ostream* out) { *out << c.label; }

class LinuxControlFileRefuses : public ::testing::TestWithParam<RefusedNameCase> {};

// Every listed name is looked at once the ready key is pressed: the one that
// cannot be opened ends the run on the selection screen, nothing printed.
TEST_P(LinuxControlFileRefuses, ANameBeforeAnythingIsPrinted) {
  const RefusedNameCase& c = GetParam();
  QuendravilRun run(WithArguments("--linux-files"));
  run.WriteFile("list.txt", c.list);
  run.WriteFile("a.txt", "alpha\n");
  run.WriteFile("Notes.txt", "one\n");
  run.WriteFile("NOTES.TXT", "other\n");
  run.Start();
  run.SelectControlFile("list.txt");
  auto& screen = run.Screen();
  EXPECT_TRUE(Eventually(screen, [&](const VtScreen& s) -> std::string {
    return IsReportLine(s.RowText(20), c.message) ? "" : "row 20: " + s.RowText(20);
  }));
  ASSERT_TRUE(AnswerKeyRequest(screen)) << screen.Dump();
  EXPECT_EQ(run.PrinterBytes(), "");
  EXPECT_NE(ErrorLines(run).find(c.error_line_holds), std::string::npos) << ErrorLines(run);
}

INSTANTIATE_TEST_SUITE_P(Names, LinuxControlFileRefuses,
                         ::testing::Values(RefusedNameCase{"TwoMatchesWithoutCase", "a.txt\nnotes.txt\n",
                                                           "Bad file name", "NOTES.TXT and Notes.txt both match"},
                                           RefusedNameCase{"AMissingName", "a.txt\nchapter3.txt\n", "File not found",
                                                           "chapter3.txt"}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

struct LptInputCase {
  const char* label;
  std::string arguments;
  std::string typed;  // the control file's name at the prompt; empty: files named
  std::string said;   // what the line after the end names
};
void PrintTo(const LptInputCase& c, std::ostream* out) { *out << c.label; }

class LptOnALinuxInput : public ::testing::TestWithParam<LptInputCase> {};

// LPT1 is never a file the run reads, whatever way the file was named: 55 at the
// first line, the file exactly as it was.
TEST_P(LptOnALinuxInput, IsRefusedAndTheFileStays) {
  const LptInputCase& c = GetParam();
  QuendravilOptions options = WithArguments("--lpt1 ./Self.txt " + c.arguments);
  QuendravilRun run(options);
  const std::string self = "first line\nsecond line\n";
  run.WriteFile("a.txt", "alpha\n");
  run.WriteFile("Self.txt", self);
  run.WriteFile("list.txt", "a.txt\nself.txt\n");
  if (c.typed.empty()) {
    run.Launch();
    ASSERT_TRUE(run.Screen().WaitForText(18, kReadyLine)) << run.Screen().Dump();
    run.Screen().Type(" ");
  } else {
    run.Start();
    run.SelectControlFile(c.typed);
  }
  EXPECT_TRUE(Eventually(run.Screen(), [](const VtScreen& s) -> std::string {
    return IsReportLine(s.RowText(3), "File already open") ? "" : "row 3: " + s.RowText(3);
  }));
  ASSERT_TRUE(AnswerKeyRequest(run.Screen())) << run.Screen().Dump();
  EXPECT_EQ(ReadAll(run.Dir() / "Self.txt"), self);
  EXPECT_NE(ErrorLines(run).find(c.said), std::string::npos) << ErrorLines(run);
}

INSTANTIATE_TEST_SUITE_P(Names, LptOnALinuxInput,
                         ::testing::Values(LptInputCase{"ANamedFile", "a.txt Self.txt", "", "named file 2, Self.txt"},
                                           LptInputCase{"AListedNameFoundWithoutCase", "--linux-files", "list.txt",
                                                        "listed file 2, self.txt"}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

// A run started the DOS way prints a file with LF line ends as one line, as it
// always has, and says so after the end.
TEST(DosWay, NamesAPrintedFileWhoseLinesEndInLf) {
  QuendravilRun run(WithArguments(""));
  run.WriteFile("CONTROL.FIL", "LF.TXT\r\nCRLF.TXT\r\n");
  run.WriteFile("LF.TXT", "one\ntwo\n");
  run.WriteFile("CRLF.TXT", "one\r\ntwo\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  FinishAtTheCompletionScreen(run);
  EXPECT_EQ(run.PrinterBytes(), Printed({"one\ntwo\n"}) + Printed({"one", "two"}));
  EXPECT_EQ(ErrorLines(run),
            "quendravil: LF.TXT: printed as one line: its lines end in LF; run `quendravil --linux-files` or "
            "`unix2dos` it\n");
}

// A control file with LF line ends gives its names as one, refused with a hint.
TEST(DosWay, ControlFileWithLfEndsHintsAtLinuxFiles) {
  QuendravilRun run(WithArguments(""));
  run.WriteFile("list.txt", "a.txt\nb.txt\n");
  run.WriteFile("a.txt", "alpha\r\n");
  run.Start();
  run.SelectControlFile("list.txt");
  auto& screen = run.Screen();
  EXPECT_TRUE(Eventually(screen, [](const VtScreen& s) -> std::string {
    return IsReportLine(s.RowText(2), "Bad file name") ? "" : "row 2: " + s.RowText(2);
  }));
  ASSERT_TRUE(AnswerKeyRequest(screen)) << screen.Dump();
  const std::string error_lines = ErrorLines(run);
  EXPECT_NE(error_lines.find("the control file's lines end in LF"), std::string::npos) << error_lines;
  EXPECT_NE(error_lines.find("--linux-files"), std::string::npos) << error_lines;
}

}  // namespace
}  // namespace quendravil::testing
