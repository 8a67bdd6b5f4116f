// Reading the control file into the job list, on real files.

#include "batch/job_list.h"

#include <gtest/gtest.h>

#include "support/console_fixture.h"

namespace quendravil::batch {
namespace {

using testing::ConsoleFixture;

// Writes control-file bytes to a real file, has LoadJobList read them through the fixture's
// console and checks the list that comes back. Load does the writing and reading into a fresh
// RunState, and Entries cuts the filled part out of the list for comparison. Each test has its own
// fixture, but two Loads in one test share a console, so the first must have closed the control
// file.
class JobListTest : public ::testing::Test {
 protected:
  RunState Load(const std::string& control_bytes) {
    fixture_.Dir().Write("control.fil", control_bytes);
    RunState state;
    state.control_file_name = "control.fil";
    LoadJobList(fixture_.Console(), state);
    return state;
  }
  // Names sit at indexes 1 to job_count, so slot 0 is left out: a count of 2 copies slots 1 and 2.
  std::vector<std::string> Entries(const RunState& state) {
    return {state.job_list.begin() + 1, state.job_list.begin() + 1 + state.job_count};
  }
  ConsoleFixture fixture_;
};

TEST_F(JobListTest, SkipsOnlyExactlyEmptyLinesAndKeepsNamesAsRead) {
  const RunState state = Load("a.txt\r\n\r\n  \r\n b.txt \r\na.txt\r\n\r\n");
  EXPECT_EQ(Entries(state), (std::vector<std::string>{"a.txt", "  ", " b.txt ", "a.txt"}));
}

TEST_F(JobListTest, EmptyFileOrOnlyEmptyLinesGiveNoEntries) {
  EXPECT_EQ(Load("").job_count, 0);
  EXPECT_EQ(Load("\r\n\r\n\r\n").job_count, 0);
}

// Only CR LF ends a line, so a lone LF is an ordinary byte of the name and all 12 bytes become one
// entry.
TEST_F(JobListTest, LfOnlyLineEndsMakeOneEntryThatHoldsTheLineFeeds) {
  EXPECT_EQ(Entries(Load("a.txt\nb.txt\n")), (std::vector<std::string>{"a.txt\nb.txt\n"}));
}

TEST_F(JobListTest, HoldsExactly200Names) {
  std::string control;
  for (int n = 1; n <= 200; ++n) control += "f" + std::to_string(n) + "\r\n";
  const RunState state = Load(control);
  EXPECT_EQ(state.job_count, 200);
  EXPECT_EQ(state.job_list[200], "f200");
}

// The names past the 200th, f201 to f250, are dropped without an error.
TEST_F(JobListTest, MoreThan200NamesKeepsTheFirst200) {
  std::string control;
  for (int n = 1; n <= 250; ++n) control += "f" + std::to_string(n) + "\r\n";
  const RunState state = Load(control);
  EXPECT_EQ(state.job_count, 200);
  EXPECT_EQ(state.job_list[1], "f1");
  EXPECT_EQ(state.job_list[200], "f200");
}

TEST_F(JobListTest, HoldingEveryNameLeavesNothingOut) {
  std::string control;
  for (int n = 1; n <= 200; ++n) control += "f" + std::to_string(n) + "\r\n\r\n";
  const RunState state = Load(control);
  EXPECT_EQ(state.names_left_out, 0);
  EXPECT_EQ(LeftOutNamesText(state), "");
}

// Past the capacity the rest is read only to be counted: empty lines count as lines
// and not as names, and a line of any length is no fault there.
TEST_F(JobListTest, NamesPastThe200thAreCountedWithTheLineTheyBeginOn) {
  std::string control;
  for (int n = 1; n <= 200; ++n) control += "f" + std::to_string(n) + "\r\n";
  control += "\r\n\r\n" + std::string(40000, 'x') + "\r\n\r\nlast\r\n";
  const RunState state = Load(control);
  EXPECT_EQ(state.job_count, 200);
  EXPECT_EQ(state.job_list[200], "f200");
  EXPECT_EQ(state.names_left_out, 2);
  EXPECT_EQ(state.first_left_out_line, 203);
  EXPECT_EQ(LeftOutNamesText(state),
            "not every listed file was printed: 2 names of the control file \"control.fil\", from line 203 on, were "
            "left out (the job list holds 200 names)");
}

TEST_F(JobListTest, OneNameLeftOutIsSaidInTheSingular) {
  std::string control;
  for (int n = 1; n <= 201; ++n) control += "f" + std::to_string(n) + "\r\n";
  const RunState state = Load(control);
  EXPECT_EQ(state.names_left_out, 1);
  EXPECT_EQ(state.first_left_out_line, 201);
  EXPECT_NE(LeftOutNamesText(state).find("1 name of the control file \"control.fil\", from line 201 on, was left out"),
            std::string::npos)
      << LeftOutNamesText(state);
}

TEST_F(JobListTest, ClosesTheControlFileSoItCanBeListedAndOpenedAgain) {
  const RunState state = Load("control.fil\r\n");
  ASSERT_EQ(state.job_count, 1);
  // File 1 is free again and the control file opens as an ordinary listed file.
  EXPECT_NO_THROW(fixture_.Console().files.OpenForInput(state.job_list[1], 1));
}

TEST_F(JobListTest, MissingControlFileRaisesFileNotFound) {
  RunState state;
  state.control_file_name = "nothere.fil";
  try {
    LoadJobList(fixture_.Console(), state);
    FAIL() << "no error raised";
  } catch (const console::RunTimeError& error) {
    EXPECT_EQ(error.Number(), 53);
  }
}

}  // namespace
}  // namespace quendravil::batch
