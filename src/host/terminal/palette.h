#pragma once
// The PC's 16 text colours and how a terminal is told them. The colours are the
// VGA text palette exactly; a terminal gets them as 24-bit colour where it has that,
// else as the nearest entry of the 256-colour cube, else as the 16 ANSI colours,
// else (a terminal without colours) as plain, bold and reverse video.

#include <cstdint>
#include <string_view>

namespace quendravil::host {

enum class ColourMode : std::uint8_t { TrueColour, Colours256, Colours16, Monochrome };

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

// PC colour 0-15 as the VGA shows it.
Rgb PcColourRgb(int colour);

// The nearest entry (16-255) of the xterm 256-colour palette. Entries 0-15 are left
// out: every terminal lets its user change those.
int NearestIndex256(int colour);

// The ANSI colour 0-15 (SGR 30-37, 90-97) that stands for PC colour 0-15: the PC
// counts blue as bit 0, ANSI counts red; brown is ANSI's yellow.
int AnsiIndex16(int colour);

// How light a PC colour looks (0-255); decides reverse video on a monochrome terminal.
int Lightness(int colour);

// The mode that TERM, COLORTERM, NO_COLOR (any non-empty value) and the terminfo
// entry's direct-colour flag (RGB or Tc, host/terminal_abilities.h) call for:
//   NO_COLOR set, TERM empty, "dumb" or a "vt..." name            -> Monochrome
//   COLORTERM "truecolor" or "24bit", or the entry says RGB or Tc -> TrueColour
//   TERM with "256color" in it                                    -> Colours256
//   any other TERM                                                -> Colours16
ColourMode ChooseColourMode(std::string_view term, std::string_view colorterm, std::string_view no_color,
                            bool terminfo_direct_colour = false);

// The same from this process's environment and what its terminal's entry says.
ColourMode ColourModeFromEnvironment(bool terminfo_direct_colour);

}  // namespace quendravil::host
