// The terminal's abilities as its terminfo entry gives them: the system's own entries,
// entries compiled with tic for the test (the flags set, given as numbers or strings,
// cancelled), the colour mode they lead to with TERM and COLORTERM, and a painter
// that keeps off the shape sequence on a terminal that does not take it.

#include "host/terminal/terminal_abilities.h"

#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "console/display.h"
#include "host/terminal/palette.h"
#include "host/terminal/terminal.h"
#include "host/terminal/terminal_painter.h"
#include "support/case_names.h"
#include "support/pty_harness.h"
#include "support/signal_handler.h"
#include "support/temp_dir.h"

namespace quendravil::host {
namespace {

using quendravil::testing::PtyPair;
using quendravil::testing::TempDir;

struct EntryCase {
  const char* term;
  TerminalAbilities abilities;
};

void PrintTo(const EntryCase& entry, std::ostream* out) { *out << '"' << entry.term << '"'; }

// The entries ncurses-base installs, and names with no entry at all.
class SystemEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(SystemEntryTest, GivesWhatTheEntrySays) {
  EXPECT_EQ(LookUpTerminalAbilities(GetParam().term), GetParam().abilities);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, SystemEntryTest,
    ::testing::Values(EntryCase{"xterm-256color", {.cursor_shape = true, .direct_colour = false}},
                      EntryCase{"xterm", {.cursor_shape = true, .direct_colour = false}},
                      EntryCase{"tmux-256color", {.cursor_shape = true, .direct_colour = false}},
                      EntryCase{"screen", {.cursor_shape = false, .direct_colour = false}},
                      EntryCase{"screen-256color", {.cursor_shape = false, .direct_colour = false}},
                      EntryCase{"linux", {.cursor_shape = false, .direct_colour = false}},
                      EntryCase{"dumb", {.cursor_shape = false, .direct_colour = false}},
                      EntryCase{"no-such-terminal", {}}, EntryCase{"", {}}),
    [](const auto& case_info) { return quendravil::testing::CaseName(case_info.index, case_info.param.term); });

// Entries of the test's own, compiled by tic into a directory that TERMINFO names
// for the time of one test.
class MadeEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* before = std::getenv("TERMINFO")) terminfo_before_ = before;
    const auto source = dir_.Write("entries.src", kEntries);
    const std::string command = "tic -x -o '" + dir_.Path().string() + "' '" + source.string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    setenv("TERMINFO", dir_.Path().c_str(), 1);
  }
  void TearDown() override {
    if (terminfo_before_) {
      setenv("TERMINFO", terminfo_before_->c_str(), 1);
    } else {
      unsetenv("TERMINFO");
    }
  }

  // RGB comes as a flag in ncurses' direct-colour entries, as a number or a string in
  // others; Tc is tmux's flag. `@` cancels what the entry it builds on has.
  static constexpr const char* kEntries =
      "qv-rgb-flag|direct colour as a flag,\n\tRGB, use=xterm-256color,\n"
      "qv-rgb-number|direct colour as bits per colour,\n\tRGB#8, use=xterm-256color,\n"
      "qv-rgb-string|direct colour as bits per gun,\n\tRGB=8/8/8, use=xterm-256color,\n"
      "qv-tc|screen with tmux's flag,\n\tTc, use=screen,\n"
      "qv-screen-ss|screen with the shape sequence,\n\tSs=\\E[%p1%d q, use=screen,\n"
      "qv-no-ss|xterm without the shape sequence,\n\tSs@, Se@, use=xterm-256color,\n";

  TempDir dir_;
  std::optional<std::string> terminfo_before_;
};

TEST_F(MadeEntryTest, FlagsNumbersStringsAndCancellationsAreRead) {
  constexpr EntryCase kCases[] = {
      {"qv-rgb-flag", {.cursor_shape = true, .direct_colour = true}},
      {"qv-rgb-number", {.cursor_shape = true, .direct_colour = true}},
      {"qv-rgb-string", {.cursor_shape = true, .direct_colour = true}},
      {"qv-tc", {.cursor_shape = false, .direct_colour = true}},
      {"qv-screen-ss", {.cursor_shape = true, .direct_colour = false}},
      {"qv-no-ss", {.cursor_shape = false, .direct_colour = false}},
      // The system's entries are still found beside the test's.
      {"xterm-256color", {.cursor_shape = true, .direct_colour = false}},
  };
  for (const EntryCase& entry : kCases) {
    EXPECT_EQ(LookUpTerminalAbilities(entry.term), entry.abilities) << entry.term;
  }
}

// TERM x COLORTERM x the entry's direct-colour flag, the whole way from the entry.
TEST_F(MadeEntryTest, TrueColourComesFromColortermOrTheEntry) {
  struct ModeCase {
    const char* term;
    const char* colorterm;
    const char* no_color;
    ColourMode mode;
  };
  constexpr ModeCase kCases[] = {
      {"qv-rgb-flag", "", "", ColourMode::TrueColour},
      {"qv-rgb-number", "", "", ColourMode::TrueColour},
      {"qv-rgb-string", "", "", ColourMode::TrueColour},
      {"qv-tc", "", "", ColourMode::TrueColour},
      {"qv-screen-ss", "", "", ColourMode::Colours16},
      {"qv-no-ss", "", "", ColourMode::Colours16},  // 256 colours go by the name alone
      {"qv-no-ss", "truecolor", "", ColourMode::TrueColour},
      {"screen", "", "", ColourMode::Colours16},
      {"screen", "24bit", "", ColourMode::TrueColour},
      {"tmux-256color", "", "", ColourMode::Colours256},
      {"tmux-256color", "truecolor", "", ColourMode::TrueColour},
      {"xterm-256color", "", "", ColourMode::Colours256},
      {"xterm-256color", "yes", "", ColourMode::Colours256},
      {"no-such-terminal", "", "", ColourMode::Colours16},
      // No colour at all wins over every way of saying 24-bit.
      {"qv-tc", "truecolor", "1", ColourMode::Monochrome},
      {"qv-rgb-flag", "", "1", ColourMode::Monochrome},
      {"dumb", "truecolor", "", ColourMode::Monochrome},
      {"", "truecolor", "", ColourMode::Monochrome},
  };
  for (const ModeCase& c : kCases) {
    const TerminalAbilities abilities = LookUpTerminalAbilities(c.term);
    EXPECT_EQ(ChooseColourMode(c.term, c.colorterm, c.no_color, abilities.direct_colour), c.mode)
        << "TERM=" << c.term << " COLORTERM=" << c.colorterm << " NO_COLOR=" << c.no_color;
  }
}

// ---- The painter on a terminal with and without the shape sequence --------------

const std::regex kShapeSequence("\x1b\\[[0-9]* q");

class PainterShapeTest : public ::testing::TestWithParam<bool> {
 public:
  // Shows the cursor as both shapes, then the end, and gives every byte sent.
  std::string PaintBothShapesAndFinish(bool cursor_shapes) {
    TerminalPainter painter(pty.SlaveFd(), PainterSettings{ColourMode::TrueColour, {}, cursor_shapes});
    painter.Attach(image);
    image.cursor_visible = true;
    image.cursor_row = 3;
    image.cursor_column = 5;
    for (const console::CursorShape shape : {console::CursorShape::Underline, console::CursorShape::Block}) {
      image.cursor_shape = shape;
      painter.Changed();
      painter.Present();
    }
    painter.Finish();
    EXPECT_TRUE(pty.WaitForBytes(painter.BytesSent())) << painter.BytesSent();
    return pty.Received();
  }

  PtyPair pty{25, 80};
  Terminal terminal{pty.SlaveFd(), pty.SlaveFd()};
  console::ScreenImage image;
};

TEST_P(PainterShapeTest, SendsTheShapeOnlyToATerminalThatTakesIt) {
  const bool cursor_shapes = GetParam();
  const std::string sent = PaintBothShapesAndFinish(cursor_shapes);
  std::string shapes;
  for (auto it = std::sregex_iterator(sent.begin(), sent.end(), kShapeSequence); it != std::sregex_iterator(); ++it) {
    shapes += it->str().substr(2) + ",";
  }
  // Underline, block, the terminal's own at the end.
  EXPECT_EQ(shapes, cursor_shapes ? "4 q,2 q,0 q," : "");
  // The cursor is placed and shown at the end either way.
  EXPECT_NE(sent.rfind("\x1b[?25h"), std::string::npos);
  EXPECT_TRUE(pty.Cursor().visible);
  EXPECT_EQ(pty.Cursor().row, 3);
  EXPECT_EQ(pty.Cursor().column, 5);
}

INSTANTIATE_TEST_SUITE_P(Terminals, PainterShapeTest, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "TakesShapes" : "TakesNoShapes"; });

// A fault signal's restore, on a terminal with and without the shape sequence.
class SignalRestoreTest : public ::testing::TestWithParam<bool> {};

TEST_P(SignalRestoreTest, ResetsTheShapeOnlyWhereTheTerminalTakesIt) {
  const bool cursor_shapes = GetParam();
  PtyPair pty{25, 80};
  Terminal terminal(pty.SlaveFd(), pty.SlaveFd());
  terminal.TakesCursorShapes(cursor_shapes);
  ASSERT_TRUE(testing::RaiseWithHandler([](int) { Terminal::RestoreFromSignal(); }));

  // The cursor where it was, plain attributes, the whole screen as scroll region,
  // the cursor shown: and the terminal's own shape only where it takes shapes.
  // clang-format off
  const std::string expected = cursor_shapes
      ? "\x1b" "7" "\x1b[r" "\x1b" "8" "\x1b[0m" "\x1b[0 q" "\x1b[?25h"
      : "\x1b" "7" "\x1b[r" "\x1b" "8" "\x1b[0m" "\x1b[?25h";
  // clang-format on
  ASSERT_TRUE(pty.WaitForBytes(expected.size()));
  EXPECT_EQ(pty.Received(), expected);
  EXPECT_TRUE(pty.Cursor().visible);
}

INSTANTIATE_TEST_SUITE_P(Terminals, SignalRestoreTest, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "TakesShapes" : "TakesNoShapes"; });

}  // namespace
}  // namespace quendravil::host
