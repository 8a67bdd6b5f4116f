// The VGA's text colours are 0x00, 0xAA and 0x55 steps per gun, with the one
// exception the PC's monitors wired in: colour 6 is brown (AA5500), not dark yellow.

#include "host/terminal/palette.h"

#include <array>
#include <cassert>
#include <cstdlib>

namespace quendravil::host {
namespace {

// Turns PC colour numbers 0-15 into what a terminal can show, and picks which form to use. The
// table is indexed by PC colour number and is the reference for the exact colours, the 256-colour
// match and the lightness; only the ANSI conversion works on the number's bits alone. Reordering
// the entries would therefore change several results but leave AnsiIndex16 as it was.
constexpr std::array<Rgb, 16> kPcPalette = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// xterm's 256-colour palette: a 6x6x6 cube from 16, then 24 greys from 232.
constexpr std::array<int, 6> kCubeLevels = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};

// Takes 16-255 only, as a lower index would make the cube offset negative. Index 130 has offset
// 114, digits 3, 1, 0 in base 6, so AF5F00.
Rgb Xterm256(int index) {
  if (index >= 232) {
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {grey, grey, grey};
  }
  const int cube = index - 16;
  return {static_cast<std::uint8_t>(kCubeLevels[cube / 36]), static_cast<std::uint8_t>(kCubeLevels[cube / 6 % 6]),
          static_cast<std::uint8_t>(kCubeLevels[cube % 6])};
}

// The bytes promote to int, so differences may be negative. No root is taken, since the distances
// are only compared.
int DistanceSquared(Rgb a, Rgb b) {
  const int red = a.red - b.red;
  const int green = a.green - b.green;
  const int blue = a.blue - b.blue;
  return red * red + green * green + blue * blue;
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

Rgb PcColourRgb(int colour) {
  assert(colour >= 0 && colour < 16);
  return kPcPalette[colour];
}

int NearestIndex256(int colour) {
  // Built once, on the first call. Brown (AA5500) gets 130 (AF5F00), at distance 25 + 100 + 0 =
  // 125.
  static const std::array<int, 16> kNearest = [] {
    std::array<int, 16> table{};
    for (int pc = 0; pc < 16; ++pc) {
      const Rgb wanted = kPcPalette[pc];
      int best = 16;
      for (int index = 17; index < 256; ++index) {
        // Strictly less, so the lowest index wins a tie.
        if (DistanceSquared(Xterm256(index), wanted) < DistanceSquared(Xterm256(best), wanted)) best = index;
      }
      table[pc] = best;
    }
    return table;
  }();
  assert(colour >= 0 && colour < 16);
  return kNearest[colour];
}

int AnsiIndex16(int colour) {
  assert(colour >= 0 && colour < 16);
  // Green (bit 1) and brightness (bit 3) stay while bits 0 and 2 change places: 6 becomes 3, and 9
  // becomes 12.
  return (colour & 0x0A) | ((colour & 1) << 2) | ((colour & 4) >> 2);
}

int Lightness(int colour) {
  const Rgb rgb = PcColourRgb(colour);
  // The weights add up to 1000, which keeps the result within 0-255; brown gives 100725 / 1000 =
  // 100.
  return (299 * rgb.red + 587 * rgb.green + 114 * rgb.blue) / 1000;
}

ColourMode ChooseColourMode(std::string_view term, std::string_view colorterm, std::string_view no_color,
                            bool terminfo_direct_colour) {
  // Tested first, so NO_COLOR or a "vt" name wins even over COLORTERM=truecolor.
  if (!no_color.empty() || term.empty() || term == "dumb" || term.starts_with("vt")) return ColourMode::Monochrome;
  if (colorterm == "truecolor" || colorterm == "24bit" || terminfo_direct_colour) return ColourMode::TrueColour;
  if (Contains(term, "256color")) return ColourMode::Colours256;
  return ColourMode::Colours16;
}

ColourMode ColourModeFromEnvironment(bool terminfo_direct_colour) {
  auto variable = [](const char* name) -> std::string_view {
    const char* value = std::getenv(name);
    // An unset variable reads as empty, because a string_view must not be made from null.
    return value ? value : "";
  };
  return ChooseColourMode(variable("TERM"), variable("COLORTERM"), variable("NO_COLOR"), terminfo_direct_colour);
}

}  // namespace quendravil::host
