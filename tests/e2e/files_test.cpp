// Control files and the files they list, read by the built program end to end:
// which entries the control file gives and in what order, a listed file that
// cannot be opened, and DOS names found on the host without regard to case and
// through both separators. What reached LPT1 (a file in the run's directory)
// shows the entries and their order.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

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

struct ListCase {
  const char* name;
  // The run's files, the control file among them, by their host names.
  std::vector<std::pair<std::string, std::string>> files;
  std::string typed;
  // The status line of the entry that fails with "File not found"; empty: the run
  // completes.
  std::string failing_status;
  std::string printed;
};
void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

class ControlFile : public ::testing::TestWithParam<ListCase> {};

TEST_P(ControlFile, PrintsItsEntriesInOrderUntilOneFails) {
  const ListCase& c = GetParam();
  QuendravilRun run;
  for (const auto& [name, bytes] : c.files) run.WriteFile(name, bytes);
  run.Start();
  run.SelectControlFile(c.typed);
  if (c.failing_status.empty()) {
    FinishAtTheCompletionScreen(run);
  } else {
    ExpectFailureAtEntry(run, "File not found", c.failing_status);
  }
  EXPECT_EQ(run.PrinterBytes(), c.printed);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ControlFile,
    ::testing::Values(
        // Empty lines are skipped; a line of blanks is an entry of its own. A name of
        // blanks names no host file, so that entry fails with 53 when its turn comes,
        // after every entry before it was printed whole.
        ListCase{"EmptyLinesSkippedAndABlankLineAsAnEntry",
                 {{"control.fil", "a.txt\r\n\r\nb.txt\r\n\r\n\r\na.txt\r\n   \r\nc.txt\r\n"},
                  {"a.txt", kAlpha},
                  {"b.txt", kBeta},
                  {"c.txt", kGamma}},
                 "control.fil",
                 "   Printing:     which is  4  of  5 to print.",
                 Printed({"alpha one", "alpha two"}) + Printed({"beta"}) + Printed({"alpha one", "alpha two"})},
        ListCase{"AMissingFileEndsTheRunAfterTheFilesBeforeIt",
                 {{"control.fil", "a.txt\r\nb.txt\r\nmissing.txt\r\nc.txt\r\n"},
                  {"a.txt", kAlpha},
                  {"b.txt", kBeta},
                  {"c.txt", kGamma}},
                 "control.fil",
                 "   Printing: missing.txt which is  3  of  4 to print.",
                 Printed({"alpha one", "alpha two"}) + Printed({"beta"})},
        ListCase{"ANameListedTwiceIsPrintedTwice",
                 {{"control.fil", "b.txt\r\na.txt\r\n\r\nb.txt\r\n"}, {"a.txt", kAlpha}, {"b.txt", kBeta}},
                 "control.fil",
                 "",
                 Printed({"beta"}) + Printed({"alpha one", "alpha two"}) + Printed({"beta"})},
        // The host's names are lower and mixed case; the DOS names typed and listed
        // are in other cases.
        ListCase{"DosNamesFoundOnTheHostWithoutRegardToCase",
                 {{"control.fil", "A.TXT\r\nb.txt\r\nMixed.Txt\r\n"},
                  {"a.txt", kAlpha},
                  {"B.TXT", kBeta},
                  {"mIXED.tXT", kGamma}},
                 "CONTROL.FIL",
                 "",
                 Printed({"alpha one", "alpha two"}) + Printed({"beta"}) + Printed({"gamma"})}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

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
