// The driver's screens on a whole console on real things: for files named when the
// program started, the selection screen as its first step draws it and its ready
// line, with the state the print run begins from.

#include "batch/batch_driver.h"

#include <string>

#include <gtest/gtest.h>

#include "support/console_fixture.h"

namespace quendravil::batch {
namespace {

using quendravil::testing::ConsoleFixture;
using quendravil::testing::Typed;

TEST(ReadyForNamedFilesTest, DrawsOnlyTheReadyLineOnTheSelectionScreensBlue) {
  ConsoleFixture fixture({Typed("y")});
  auto& screen = fixture.Console().screen;
  ReadyForNamedFiles(fixture.Console());

  const std::string ready = "Ready printer .... then press any key when ready.";
  for (int row = 1; row <= 24; ++row) {
    const std::string expected = row == 18 ? ready + std::string(80 - ready.size(), ' ') : std::string(80, ' ');
    EXPECT_EQ(fixture.RowText(row), expected) << "row " << row;
  }
  const auto image = screen.Image();
  EXPECT_EQ(image.At(18, 1).attribute, 0x1C) << "light red on blue";
  EXPECT_EQ(image.At(2, 2).attribute, 0x1A) << "cleared in light green on blue";
  EXPECT_EQ(screen.Foreground(), 12);
  EXPECT_EQ(screen.Background(), 1);
  EXPECT_EQ(screen.Border(), 1);
  EXPECT_EQ(screen.CursorRow(), 19);
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.WindowBottom(), 24);
  EXPECT_TRUE(fixture.Console().keyboard.PollKey().empty()) << "the ready key is taken";
}

}  // namespace
}  // namespace quendravil::batch
