// The table is the PC's character generator ROM read as Unicode: the classic
// mapping of code page 437 with the pictographs for 1-31 and 127 (the form DOS
// screens show, not the controls those codes are in ASCII).

#include "host/base/cp437.h"

#include <algorithm>
#include <array>
#include <string>

namespace quendravil::host {
namespace {

// Sixteen glyphs a row, as the code page's chart has them.
// clang-format off
constexpr std::array<char32_t, 256> kGlyphs = {
    // 0x00: codes 0 and 255 draw an empty cell.
    U' ', U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    // 0x10
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    // 0x20-0x7E: ASCII, filled in below; 0x7F is the house.
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, U'\u2302',
    // 0x80
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    // 0x90
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    // 0xA0
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // 0xB0
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    // 0xC0
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    // 0xD0
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    // 0xE0
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    // 0xF0
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U' ',
};
// clang-format on

struct Tables {
  // Indexed by code, with ASCII filled in, so no entry is left at 0 once TheTables has built it.
  std::array<char32_t, 256> glyphs{};
  // Owns the bytes that Cp437Utf8 hands out views of, so it must not change after it is built.
  std::array<std::string, 256> utf8{};
};

// Covers code points up to U+FFFF only, with no four-byte form. That is enough here, since the
// highest glyph in kGlyphs is U+266B; a glyph above U+FFFF would need another branch.
std::string EncodeUtf8(char32_t c) {
  std::string bytes;
  if (c < 0x80) {
    bytes += static_cast<char>(c);
  } else if (c < 0x800) {
    // Code 0x82 is U+00E9: the top bits give 0xC3, the low six bits 0xA9.
    bytes += static_cast<char>(0xC0 | (c >> 6));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Code 0xDB is U+2588, which comes out as 0xE2 0x96 0x88.
    bytes += static_cast<char>(0xE0 | (c >> 12));
    bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  }
  return bytes;
}

// Built on the first call, once even if several threads arrive together, and only read after that.
// The reference stays good until the program's statics are destroyed.
const Tables& TheTables() {
  static const Tables kTables = [] {
    Tables t;
    for (int code = 0; code < 256; ++code) {
      char32_t glyph = kGlyphs[code];
      // kGlyphs holds 0 for these codes; without this step they would encode as NUL bytes. The
      // bound stops short of 0x7F to keep the house.
      if (code >= 0x20 && code < 0x7F) glyph = static_cast<char32_t>(code);
      t.glyphs[code] = glyph;
      t.utf8[code] = EncodeUtf8(glyph);
    }
    return t;
  }();
  return kTables;
}

}  // namespace

char32_t Cp437Glyph(std::uint8_t code) { return TheTables().glyphs[code]; }

std::string_view Cp437Utf8(std::uint8_t code) { return TheTables().utf8[code]; }

std::string Utf8From437(std::string_view text) {
  std::string utf8;
  // Where char is signed, byte 0xE9 arrives as -23; the cast makes it index 233 again, which is
  // U+0398.
  for (const char byte : text) utf8 += Cp437Utf8(static_cast<std::uint8_t>(byte));
  return utf8;
}

std::optional<std::uint8_t> Cp437FromGlyph(char32_t code_point) {
  // The blank stands in the table at 0, 32 and 255, and the search below would stop at 0.
  if (code_point == U' ') return 0x20;
  // The table shows 255 as U+0020, so the search could not find this one. The way back is
  // therefore uneven: Cp437Glyph(255) gives U+0020, which comes back as 32.
  if (code_point == U'\u00A0') return 0xFF;
  const auto& glyphs = TheTables().glyphs;
  const auto found = std::find(glyphs.begin(), glyphs.end(), code_point);
  // U+0000 ends here too, as the finished table has no zero entry.
  if (found == glyphs.end()) return std::nullopt;
  return static_cast<std::uint8_t>(found - glyphs.begin());
}

std::optional<std::uint8_t> Cp437FromUnicode(char32_t code_point) {
  const std::optional<std::uint8_t> code = Cp437FromGlyph(code_point);
  // The heart, U+2665, is found as code 3 and dropped here, while U+00A0 passes as 255.
  if (!code || *code < 0x20 || *code == 0x7F) return std::nullopt;
  return code;
}

}  // namespace quendravil::host
