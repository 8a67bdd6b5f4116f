// Control files and the files they list, read by the built program end to end:
// which entries the control file gives and in what order, a listed file that
// cannot be opened, and DOS names found on the host without regard to case and
// through both separators. What reached LPT1 (a file in the run's directory)
// shows the entries and their order.

#include <gtest/gtest.h>

#include <string>

#include "support/quendravil_run.h"

namespace quendravil::testing {
namespace {

constexpr char kKeyRequest[] = "Hit any key to return to system";

// What the printer receives for one file: each line with CR LF, then a form feed line.
std::string Printed(std::initializer_list<std::string> lines) {
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes + "\f\r\n";
}

// A failing entry: its report on row 2, below the cleared echo area's first row,
// and the key request two rows further down; the status line names the entry.
void ExpectFailureAtEntry(QuendravilRun& run, const std::string& message, const std::string& status_line) {
  auto& screen = run.Screen();
  EXPECT_TRUE(Eventually(screen, [&](const VtScreen& s) -> std::string {
    if (!IsReportLine(s.RowText(2), message)) return "row 2: " + s.RowText(2);
    if (!s.RowText(4).starts_with(kKeyRequest)) return "no key request on row 4";
    if (s.RowText(1) != std::string(80, ' ')) return "row 1 is not the empty echo area: " + s.RowText(1);
    if (!s.RowText(21).starts_with(status_line)) return "row 21: " + s.RowText(21);
    return {};
  }));
  ASSERT_TRUE(AnswerKeyRequest(screen)) << screen.Dump();
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
}

const std::string kAlpha = "alpha one\r\nalpha two\r\n";
const std::string kBeta = "beta\r\n";
const std::string kGamma = "gamma\r\n";

// Empty lines are skipped; a line of blanks is an entry of its own. A name of
// blanks names no host file, so that entry fails with 53 when its turn comes,
// after every entry before it was printed whole.
TEST(ControlFile, EntriesInFileOrderWithEmptyLinesSkippedAndABlankLineAsAnEntry) {
  QuendravilRun run;
  run.WriteFile("control.fil", "a.txt\r\n\r\nb.txt\r\n\r\n\r\na.txt\r\n   \r\nc.txt\r\n");
  run.WriteFile("a.txt", kAlpha);
  run.WriteFile("b.txt", kBeta);
  run.WriteFile("c.txt", kGamma);
  run.Start();
  run.SelectControlFile("control.fil");
  ExpectFailureAtEntry(run, "File not found", "   Printing:     which is  4  of  5 to print.");
  EXPECT_EQ(run.PrinterBytes(),
            Printed({"alpha one", "alpha two"}) + Printed({"beta"}) + Printed({"alpha one", "alpha two"}));
}

TEST(ControlFile, AMissingListedFileEndsTheRunAfterEveryEarlierFileWasPrintedWhole) {
  QuendravilRun run;
  run.WriteFile("control.fil", "a.txt\r\nb.txt\r\nmissing.txt\r\nc.txt\r\n");
  run.WriteFile("a.txt", kAlpha);
  run.WriteFile("b.txt", kBeta);
  run.WriteFile("c.txt", kGamma);
  run.Start();
  run.SelectControlFile("control.fil");
  ExpectFailureAtEntry(run, "File not found", "   Printing: missing.txt which is  3  of  4 to print.");
  EXPECT_EQ(run.PrinterBytes(), Printed({"alpha one", "alpha two"}) + Printed({"beta"}));
}

TEST(ControlFile, ANameListedTwiceIsPrintedTwiceAndTheRunCompletes) {
  QuendravilRun run;
  run.WriteFile("control.fil", "b.txt\r\na.txt\r\n\r\nb.txt\r\n");
  run.WriteFile("a.txt", kAlpha);
  run.WriteFile("b.txt", kBeta);
  run.Start();
  run.SelectControlFile("control.fil");
  FinishAtTheCompletionScreen(run);
  EXPECT_EQ(run.PrinterBytes(), Printed({"beta"}) + Printed({"alpha one", "alpha two"}) + Printed({"beta"}));
}

// The host's names are lower and mixed case; the DOS names typed and listed are
// in other cases.
TEST(DosNames, AreFoundOnTheHostWithoutRegardToCase) {
  QuendravilRun run;
  run.WriteFile("control.fil", "A.TXT\r\nb.txt\r\nMixed.Txt\r\n");
  run.WriteFile("a.txt", kAlpha);
  run.WriteFile("B.TXT", kBeta);
  run.WriteFile("mIXED.tXT", kGamma);
  run.Start();
  run.SelectControlFile("CONTROL.FIL");
  FinishAtTheCompletionScreen(run);
  EXPECT_EQ(run.PrinterBytes(), Printed({"alpha one", "alpha two"}) + Printed({"beta"}) + Printed({"gamma"}));
}

struct FolderCase {
  const char* name;
  std::string typed;
};
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class ControlFileInAFolder : public ::testing::TestWithParam<FolderCase> {};

// The listed names are relative to the current directory, not to the control
// file's folder; they use both separators too.
TEST_P(ControlFileInAFolder, IsFoundThroughEitherSeparator) {
  QuendravilRun run;
  run.WriteFile("sub/ctl.fil", "sub\\one.txt\r\nsub/two.txt\r\n");
  run.WriteFile("sub/one.txt", kAlpha);
  run.WriteFile("sub/two.txt", kBeta);
  run.Start();
  run.SelectControlFile(GetParam().typed);
  FinishAtTheCompletionScreen(run);
  EXPECT_EQ(run.PrinterBytes(), Printed({"alpha one", "alpha two"}) + Printed({"beta"}));
}

INSTANTIATE_TEST_SUITE_P(Names, ControlFileInAFolder,
                         ::testing::Values(FolderCase{"Backslash", "sub\\ctl.fil"}, FolderCase{"Slash", "sub/ctl.fil"},
                                           FolderCase{"UpperCase", "SUB\\CTL.FIL"},
                                           FolderCase{"DotsOnTheWay", ".\\sub\\..\\sub\\ctl.fil"},
                                           FolderCase{"DriveAndRelativePath", "c:sub\\ctl.fil"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace quendravil::testing
