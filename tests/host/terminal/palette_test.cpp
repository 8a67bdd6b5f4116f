// How many colours the terminal shows, chosen from TERM, COLORTERM and NO_COLOR.

#include "host/terminal/palette.h"

#include <gtest/gtest.h>

namespace quendravil::host {
namespace {

// Runs a table of terminal settings through ChooseColourMode, each row pairing three environment
// values with the mode they must give.
struct ModeCase {
  const char* term;
  const char* colorterm;
  const char* no_color;
  ColourMode mode;
};

TEST(ColourModeChoice, FollowsTermColortermAndNoColor) {
  // "yes" in COLORTERM leaves xterm-256color at Colours256, where "truecolor" lifts it to
  // TrueColour; NO_COLOR "1" then beats both and gives Monochrome.
  constexpr ModeCase kCases[] = {
      {"xterm-256color", "truecolor", "", ColourMode::TrueColour},
      {"xterm", "24bit", "", ColourMode::TrueColour},
      {"tmux-256color", "", "", ColourMode::Colours256},
      {"xterm-256color", "yes", "", ColourMode::Colours256},
      {"xterm", "", "", ColourMode::Colours16},
      {"linux", "", "", ColourMode::Colours16},
      {"screen", "", "", ColourMode::Colours16},
      {"xterm-256color", "truecolor", "1", ColourMode::Monochrome},
      {"dumb", "", "", ColourMode::Monochrome},
      {"vt100", "", "", ColourMode::Monochrome},
      {"", "", "", ColourMode::Monochrome},
  };
  for (const ModeCase& c : kCases) {
    // No direct-colour flag is passed here, so only COLORTERM can raise a row to TrueColour.
    // EXPECT lets later rows run after a mismatch.
    EXPECT_EQ(ChooseColourMode(c.term, c.colorterm, c.no_color), c.mode)
        << "TERM=" << c.term << " COLORTERM=" << c.colorterm << " NO_COLOR=" << c.no_color;
  }
}

}  // namespace
}  // namespace quendravil::host
