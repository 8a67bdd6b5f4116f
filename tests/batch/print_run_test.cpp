// The print run on a whole console on real things (files, LPT1 a file); the runs
// with files to print are in the end-to-end tests, read back from the terminal.

#include "batch/print_run.h"

#include <filesystem>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quendravil::batch
