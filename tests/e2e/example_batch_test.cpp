// The whole main job on the example batch: title, selection, print run, completion.

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/quendravil_run.h"

namespace quendravil::testing {
namespace {

TEST(ExampleBatch, PrintsEveryListedFileAndEndsWithTheFarewell) {
  QuendravilRun run;
  const std::filesystem::path examples = std::filesystem::path(QUENDRAVIL_SOURCE_DIR) / "examples";
  for (const auto& entry : std::filesystem::directory_iterator(examples)) {
    run.WriteFile(entry.path().filename().string(), ReadAll(entry.path()));
  }
  run.Start();
  run.SelectControlFile("control.fil");

  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitFor([](const VtScreen& s) {
    return s.RowText(12).find("Quendravil jobs completed ... press any key to exit.") != std::string::npos ||
           s.RowText(21).find("which is  4  of  4 to print.") != std::string::npos;
  })) << screen.Dump();
  ASSERT_TRUE(screen.SeesBlinking(12, 13)) << screen.Dump();
  EXPECT_NE(screen.RowText(21).find("   Printing: empty.txt which is  4  of  4 to print."), std::string::npos)
      << screen.Dump();
  screen.Type("x");
  ASSERT_TRUE(screen.WaitForText(1, "Quendravil terminated normally. Thanks for trying shareware!")) << screen.Dump();
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);

  // Each file's lines in list order, and a form feed line after each file; the
  // empty file's form feed comes straight after the one before it.
  const std::string printed = run.PrinterBytes();
  const auto welcome = printed.find("Welcome to QUENDRAVIL.\r\n");
  const auto long_end =
      printed.find("Line 60 of 60: the echo area holds rows 1 to 20 and scrolls; the status stays.\r\n\f\r\n");
  const auto wide_end = printed.find("The last line has no line end.\r\n\f\r\n\f\r\n");
  EXPECT_EQ(welcome, 0u);
  EXPECT_NE(long_end, std::string::npos);
  EXPECT_NE(wide_end, std::string::npos);
  EXPECT_LT(long_end, wide_end);
  EXPECT_EQ(wide_end + 38, printed.size());
}

}  // namespace
}  // namespace quendravil::testing
