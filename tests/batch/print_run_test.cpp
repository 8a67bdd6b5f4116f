// The print run on a whole console on real things (files, LPT1 a file); the runs
// with files to print are in the end-to-end tests, read back from the terminal.

#include "batch/print_run.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch/job_list.h"
#include "batch/run_state.h"
#include "support/console_fixture.h"

namespace quendravil::batch {
namespace {

using quendravil::testing::ConsoleFixture;

TEST(PrintRunTest, AnEmptyListDrawsNothingAndPrintsNothing) {
  ConsoleFixture fixture;
  auto& screen = fixture.Console().screen;
  screen.SetColours(12, 1, 1);
  screen.ClearWindow();
  const console::ScreenImage before = screen.Image();
  RunState state;
  PrintRun(fixture.Console(), state);
  EXPECT_EQ(screen.Image().cells, before.cells);
  EXPECT_EQ(screen.WindowBottom(), 24);
  EXPECT_FALSE(std::filesystem::exists(fixture.PrinterFile()));
}

// A run's title names the control file, or, for files named when the program
// started, how many; a job's title adds the entry as the status line shows it.
TEST(PrintJobTitleTest, NamesTheControlFileOrNoneAndTheEntry) {
  RunState state;
  state.control_file_name = "CONTROL.FIL";
  EXPECT_EQ(PrintJobTitle(state), "QUENDRAVIL CONTROL.FIL");
  state.job_count = 3;
  state.current_entry = 2;
  state.current_file_name = "A.TXT";
  EXPECT_EQ(PrintJobTitle(state), "QUENDRAVIL CONTROL.FIL: A.TXT (2 of 3)");

  EXPECT_EQ(PrintRunTitle(state), "QUENDRAVIL CONTROL.FIL");

  RunState named;
  TakeNamedFiles(named, {"a.txt", "Meeting Notes.md"});
  EXPECT_EQ(PrintRunTitle(named), "QUENDRAVIL: 2 files");
  EXPECT_EQ(PrintJobTitle(named), "QUENDRAVIL: 2 files");
  named.current_entry = 2;
  named.current_file_name = named.job_list[2];
  EXPECT_EQ(PrintJobTitle(named), "QUENDRAVIL: Meeting Notes.md (2 of 2)");
}

// Files named are all taken, past the control file's limit too; each prints in
// order, by the Linux rule, and its name shows in code page 437.
TEST(PrintRunTest, NamedFilesPrintByTheLinuxRuleWhateverTheirNumber) {
  ConsoleFixture fixture;
  std::vector<std::string> names;
  std::string expected;
  for (int i = 1; i <= kMaxJobs + 5; ++i) {
    names.push_back("f" + std::to_string(i) + ".txt");
    fixture.Dir().Write(names.back(), "line " + std::to_string(i) + "\n");
    expected += "line " + std::to_string(i) + "\r\n\f\r\n";
  }
  names.push_back("Caf\xC3\xA9 \xE2\x80\x94 notes.txt");
  fixture.Dir().Write(names.back(), "\xC3\xA9\n");
  expected += "\x82\r\n\f\r\n";
  RunState state;
  state.linux_files = true;
  TakeNamedFiles(state, names);
  EXPECT_EQ(state.job_count, kMaxJobs + 6);
  PrintRun(fixture.Console(), state);
  EXPECT_EQ(testing::ReadAll(fixture.PrinterFile()), expected);
  EXPECT_TRUE(fixture.RowText(21).starts_with("   Printing: Caf\x82 -- notes.txt which is  206  of  206 to print."))
      << fixture.RowText(21);
}

}  // namespace
}  // namespace quendravil::batch
