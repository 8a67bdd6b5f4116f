// Where the line after the end goes when standard error is the terminal the screen
// is on: below the last screen, which stays as it was. The row is the one after the
// last row that shows anything (a glyph, a background other than the terminal's
// own, reverse video), worked out here from the screen as the terminal shows it;
// where that row is past the terminal's bottom, the terminal scrolls up and the
// screen's rows above the line are still its own, one row higher for each scroll.

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/quendravil_run.h"

namespace quendravil::testing {
namespace {

constexpr char kKeyRequest[] = "Hit any key to return to system";
constexpr char kCompletion[] = "Quendravil jobs completed ... press any key to exit.";
constexpr char kFarewell[] = "Quendravil terminated normally. Thanks for trying shareware!";

// The screen as the terminal shows it: each row's text, and whether the row shows
// anything at all.
struct Snapshot {
  std::vector<std::string> rows;
  std::vector<bool> shows;

  // The row the line after the end must start on.
  int RowBelow() const {
    int last = 0;
    for (std::size_t row = 0; row < shows.size(); ++row) {
      if (shows[row]) last = static_cast<int>(row) + 1;
    }
    return last + 1;
  }
};

bool RowShows(const VtScreen& s, int row) {
  for (int column = 1; column <= s.Columns(); ++column) {
    const ScreenCell cell = s.Cell(row, column);
    if (cell.code_point != U' ' || !cell.default_background || cell.reverse) return true;
  }
  return false;
}

Snapshot Take(const VtScreen& s) {
  Snapshot snapshot;
  for (int row = 1; row <= s.Rows(); ++row) {
    snapshot.rows.push_back(s.RowText(row));
    snapshot.shows.push_back(RowShows(s, row));
  }
  return snapshot;
}

// The screen as it stands; a frame comes in several writes, so the caller first
// waits for the last thing the frame draws.
Snapshot TakeNow(const PtyScreen& screen) {
  Snapshot snapshot;
  screen.WaitFor([&](const VtScreen& s) {
    snapshot = Take(s);
    return true;
  });
  return snapshot;
}

enum class End { KeyRequest, CompletionScreen };

struct EndCase {
  const char* name;
  std::string lpt1;  // empty: a file in the run's directory
  std::vector<std::pair<std::string, std::string>> files;
  std::string typed_name;
  End end;
  std::string line_start;  // what the line says first, after "quendravil: "
};

struct TerminalCase {
  const char* name;
  int rows;
  std::vector<std::string> environment;
};

const std::string kLines = "First line\r\nSecond line\r\nThird line\r\n";

const EndCase kEnds[] = {
    {"ErrorAtTheEntry", "", {}, "nosuch.fil", End::KeyRequest, "File not found (error 53): "},
    {"ErrorAtAListedFile",
     "",
     {{"control.fil", "one.txt\r\nmissing.txt\r\n"}, {"one.txt", kLines}},
     "control.fil",
     End::KeyRequest,
     "File not found (error 53): "},
    {"ErrorDuringThePrintRun",
     "/dev/full",
     {{"control.fil", "one.txt\r\n"}, {"one.txt", kLines}},
     "control.fil",
     End::KeyRequest,
     "Device I/O error (error 57): "},
    // The command takes every byte and fails only once its input is closed, at the end.
    {"PrinterFailureAfterTheCompletionScreen",
     "|cat >/dev/null; exit 7",
     {{"control.fil", "one.txt\r\n"}, {"one.txt", kLines}},
     "control.fil",
     End::CompletionScreen,
     "LPT1 |cat >/dev/null; exit 7: the command ended with status 7"},
};

const TerminalCase kTerminals[] = {
    // Every cell of a colour screen has a background of its own: the line goes below
    // the 25th row, and the terminal scrolls.
    {"Colour80x25", 25, {}},
    {"Colour80x30", 30, {}},
    // Without colours only text and reverse video show: the line goes higher up.
    {"Monochrome80x25", 25, {"NO_COLOR=1"}},
};

class LinePlacement : public ::testing::TestWithParam<std::tuple<EndCase, TerminalCase>> {};

TEST_P(LinePlacement, StartsBelowTheLastScreenWhichStaysAsItWas) {
  const auto& [test, terminal] = GetParam();
  QuendravilRun run(
      {.lpt1 = test.lpt1, .environment = terminal.environment, .shell_command = {}, .rows = terminal.rows});
  for (const auto& [name, bytes] : test.files) run.WriteFile(name, bytes);
  run.Start();
  run.SelectControlFile(test.typed_name);
  auto& screen = run.Screen();

  Snapshot last_screen;
  if (test.end == End::KeyRequest) {
    ASSERT_TRUE(screen.WaitFor([](const VtScreen& s) {
      for (int row = 1; row <= 25; ++row) {
        if (s.RowText(row).starts_with(kKeyRequest)) return true;
      }
      return false;
    })) << screen.Dump();
    // The key request is written last, and stays through the pause that follows it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    last_screen = TakeNow(screen);
    EXPECT_EQ(run.AnswerKeyRequest(), (ExitStatus{true, 0, 0}));
  } else {
    ASSERT_TRUE(screen.WaitForText(12, kCompletion)) << screen.Dump();
    screen.Type("x");
    EXPECT_EQ(run.WaitForExit(), (ExitStatus{true, 0, 0}));
    // The farewell on row 1 of a cleared screen, the background black where there are colours.
    const bool colours = terminal.environment.empty();
    for (int row = 1; row <= terminal.rows; ++row) {
      std::string text = row == 1 ? kFarewell : "";
      text.resize(80, ' ');
      last_screen.rows.push_back(text);
      last_screen.shows.push_back(row <= 25 && (row == 1 || colours));
    }
  }
  const int below = last_screen.RowBelow();

  int first = 0;
  for (int row = 1; row <= terminal.rows && first == 0; ++row) {
    if (screen.RowText(row).starts_with("quendravil: ")) first = row;
  }
  ASSERT_NE(first, 0) << "no line after the end\n" << screen.Dump();
  EXPECT_TRUE(screen.RowText(first).starts_with("quendravil: " + test.line_start)) << screen.Dump();
  int line_rows = 0;
  while (first + line_rows <= terminal.rows && screen.RowText(first + line_rows) != std::string(80, ' ')) ++line_rows;

  // The terminal scrolled once for every row the line and the cursor after it needed
  // past its bottom.
  const int scrolled = std::max(0, below + line_rows - terminal.rows);
  EXPECT_EQ(first, below - scrolled) << "the line should start below row " << below - 1 << "\n" << screen.Dump();
  for (int row = 1; row < first; ++row) {
    const std::size_t was = static_cast<std::size_t>(row - 1 + scrolled);
    ASSERT_LT(was, last_screen.rows.size());
    EXPECT_EQ(screen.RowText(row), last_screen.rows[was]) << "row " << row << "\n" << screen.Dump();
  }
  for (int row = first; row < first + line_rows; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const ScreenCell cell = screen.Cell(row, column);
      ASSERT_TRUE(cell.default_foreground && cell.default_background)
          << "the line in the terminal's own colours: row " << row << " column " << column;
    }
  }
  const CursorState cursor = screen.Cursor();
  EXPECT_EQ(cursor.row, first + line_rows);
  EXPECT_EQ(cursor.column, 1);
  EXPECT_TRUE(GaveTheTerminalBack(screen));
}

INSTANTIATE_TEST_SUITE_P(Ends, LinePlacement,
                         ::testing::Combine(::testing::ValuesIn(kEnds), ::testing::ValuesIn(kTerminals)),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param).name) + "_" + std::get<1>(test.param).name;
                         });

// Standard error elsewhere: nothing is written to the terminal after the end, and the
// cursor stays where the end put it, on the row after the key request.
TEST(LinePlacementElsewhere, LeavesTheScreenAndTheCursorAsTheEndLeftThem) {
  QuendravilRun run({.lpt1 = {}, .environment = {}, .shell_command = "exec \"$Q\" 2> err.txt", .rows = 30});
  run.Start();
  run.SelectControlFile("nosuch.fil");
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitForText(22, kKeyRequest)) << screen.Dump();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const Snapshot last_screen = TakeNow(screen);
  EXPECT_EQ(run.AnswerKeyRequest(), (ExitStatus{true, 0, 0}));
  EXPECT_EQ(TakeNow(screen).rows, last_screen.rows) << screen.Dump();
  const CursorState cursor = screen.Cursor();
  EXPECT_EQ(cursor.row, 23);
  EXPECT_EQ(cursor.column, 1);
  EXPECT_TRUE(ReadAll(run.Dir() / "err.txt").starts_with("quendravil: File not found (error 53): "));
}

}  // namespace
}  // namespace quendravil::testing
