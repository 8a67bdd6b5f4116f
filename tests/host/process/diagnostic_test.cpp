// The lines after the end: their text, read back from a pipe put in place of
// standard error; and their place on the screen's terminal, read back through
// libvterm: below the last screen, which stays as it was.

#include "host/process/diagnostic.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/base/descriptors.h"
#include "support/pty_harness.h"

namespace quendravil::host {
namespace {

using quendravil::testing::PtyPair;

// What one line written to a pipe gives.
std::string Written(std::string_view text) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "no pipe";
  LinesAfterTheEnd(std::nullopt, pipe_ends[1]).Write(text);
  ::close(pipe_ends[1]);
  std::string got;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    got.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_ends[0]);
  return got;
}

struct LineCase {
  const char* name;
  std::string text;
  std::string written;
};

void PrintTo(const LineCase& test, std::ostream* out) { *out << test.name; }

class DiagnosticTest : public ::testing::TestWithParam<LineCase> {};

// Elsewhere than on the screen's terminal a line is plain text: no control byte of
// its own, none of the text's.
TEST_P(DiagnosticTest, WritesOneLineWithNoControlByteOfTheText) {
  EXPECT_EQ(Written(GetParam().text), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DiagnosticTest,
    ::testing::Values(
        LineCase{"Plain", "File not found (error 53): C:\\X.TXT", "quendravil: File not found (error 53): C:\\X.TXT\n"},
        LineCase{"EscapeSequenceInAName", "\"a\x1B[2Jb\": refused", "quendravil: \"a\\x1B[2Jb\": refused\n"},
        LineCase{"LineEndsAndTabs", "one\ntwo\rthree\tfour", "quendravil: one\\x0Atwo\\x0Dthree\\x09four\n"},
        LineCase{"Delete", std::string("x\x7Fy"), "quendravil: x\\x7Fy\n"},
        LineCase{"Nul", std::string("x\0y", 3), "quendravil: x\\x00y\n"},
        LineCase{"PrinterPassword", "LPT1 ipp://ann:s3cret@printer/ipp/print: refused",
                 "quendravil: LPT1 ipp://ann:***@printer/ipp/print: refused\n"},
        // UTF-8 and code page 437 bytes pass as they are.
        LineCase{"HighBytes", "caf\xC3\xA9 \x82", "quendravil: caf\xC3\xA9 \x82\n"}),
    [](const auto& test) { return std::string(test.param.name); });

struct PlaceCase {
  const char* name;
  int terminal_rows;
  int last_row_shown;  // the screen's rows 1 to this one are painted, the rest left blank
  std::vector<std::string> lines;
};

void PrintTo(const PlaceCase& test, std::ostream* out) { *out << test.name; }

class PlaceOnTheTerminal : public ::testing::TestWithParam<PlaceCase> {};

// The screen: rows of text in white on blue, the cursor left inside it (where an
// end leaves it), on a terminal whose settings are the user's again (cooked).
TEST_P(PlaceOnTheTerminal, StartsBelowTheLastScreenWhichStaysAsItWas) {
  const PlaceCase& test = GetParam();
  PtyPair pty(test.terminal_rows, 80);
  std::string screen = "\x1b[2J";
  std::vector<std::string> rows_before;
  for (int row = 1; row <= test.last_row_shown; ++row) {
    const std::string text = "screen row " + std::to_string(row);
    screen += "\x1b[" + std::to_string(row) + "H\x1b[37;44m" + text + std::string(80 - text.size(), ' ');
    rows_before.push_back(text + std::string(80 - text.size(), ' '));
  }
  screen += "\x1b[0m\x1b[3;5H";
  ASSERT_TRUE(WriteFully(pty.SlaveFd(), screen.data(), screen.size()));
  ASSERT_TRUE(pty.WaitForBytes(screen.size()));
  const std::uint64_t before = pty.BytesReceived();

  LinesAfterTheEnd lines(LastScreen{test.last_row_shown}, pty.SlaveFd());
  for (const std::string& line : test.lines) lines.Write(line);
  // Everything is in once the last line stands with the cursor below it.
  ASSERT_TRUE(pty.WaitFor([&](const quendravil::testing::VtScreen& s) {
    for (int row = 1; row < test.terminal_rows; ++row) {
      if (s.RowText(row).starts_with("quendravil: " + test.lines.back()) && s.Cursor().row == row + 1 &&
          s.Cursor().column == 1)
        return true;
    }
    return false;
  })) << pty.Dump();
  EXPECT_GT(pty.BytesReceived(), before);

  // Where the first line stands; the rows above it are the screen's last rows.
  int first = 0;
  for (int row = 1; row <= test.terminal_rows && first == 0; ++row) {
    if (pty.RowText(row).starts_with("quendravil: " + test.lines[0])) first = row;
  }
  ASSERT_NE(first, 0) << pty.Dump();
  const int scrolled = test.last_row_shown + 1 - first;
  if (test.last_row_shown + 1 + static_cast<int>(test.lines.size()) <= test.terminal_rows) {
    EXPECT_EQ(scrolled, 0) << "room below the screen: nothing scrolls\n" << pty.Dump();
  } else {
    EXPECT_GT(scrolled, 0) << pty.Dump();
  }
  for (int row = 1; row < first; ++row) {
    EXPECT_EQ(pty.RowText(row), rows_before[static_cast<std::size_t>(row - 1 + scrolled)]) << "row " << row;
    EXPECT_FALSE(pty.Cell(row, 40).default_background) << "row " << row << " keeps its colours";
  }
  for (std::size_t n = 0; n < test.lines.size(); ++n) {
    const int row = first + static_cast<int>(n);
    EXPECT_TRUE(pty.RowText(row).starts_with("quendravil: " + test.lines[n])) << pty.Dump();
    for (int column = 1; column <= 80; ++column) {
      const auto cell = pty.Cell(row, column);
      ASSERT_TRUE(cell.default_background && cell.default_foreground) << "row " << row << " column " << column;
    }
  }
  const auto cursor = pty.Cursor();
  EXPECT_EQ(cursor.row, first + static_cast<int>(test.lines.size()));
  EXPECT_EQ(cursor.column, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, PlaceOnTheTerminal,
    ::testing::Values(PlaceCase{"BelowTheLastRowThatShows", 25, 12, {"File not found (error 53)"}},
                      PlaceCase{"TwoLinesOneAfterTheOther", 25, 20, {"first", "second"}},
                      PlaceCase{"ScreenToItsLastRowScrollsUp", 25, 25, {"Device fault (error 25)"}},
                      PlaceCase{"TwoLinesBelowAFullScreenScrollUpTwice", 25, 25, {"first", "second"}},
                      PlaceCase{"LargerTerminalHasRoomBelowTheScreen", 30, 25, {"first", "second"}},
                      PlaceCase{"NothingShownStartsAtTheTop", 25, 0, {"only"}}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quendravil::host
