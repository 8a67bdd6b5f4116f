// The glyph table: every code a single-column glyph that is no control, the
// pictographs where ASCII has controls, and a way back from glyph to code that the
// screen tests read the terminal with.

#include "host/base/cp437.h"

#include <clocale>
#include <cwchar>
#include <set>

#include <gtest/gtest.h>

namespace quendravil::host {
namespace {

struct KnownGlyph {
  int code;
  char32_t glyph;
};

TEST(Cp437, KnownCodesShowTheirPcGlyphs) {
  constexpr KnownGlyph kKnown[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x07, U'\u2022'}, {0x08, U'\u25D8'}, {0x0A, U'\u25D9'},
      {0x0D, U'\u266A'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {0x20, U' '},      {0x41, U'A'},      {0x7E, U'~'},
      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x9B, U'\u00A2'}, {0x9E, U'\u20A7'}, {0xB0, U'\u2591'}, {0xC4, U'\u2500'},
      {0xC9, U'\u2554'}, {0xDB, U'\u2588'}, {0xE0, U'\u03B1'}, {0xE1, U'\u00DF'}, {0xE6, U'\u00B5'}, {0xF9, U'\u2219'},
      {0xFA, U'\u00B7'}, {0xFE, U'\u25A0'}, {0xFF, U' '},
  };
  for (const KnownGlyph& known : kKnown) {
    EXPECT_EQ(Cp437Glyph(static_cast<std::uint8_t>(known.code)), known.glyph) << known.code;
  }
}

TEST(Cp437, NoGlyphIsAControlAndEachIsOneColumnWide) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (int code = 0; code < 256; ++code) {
    const char32_t glyph = Cp437Glyph(static_cast<std::uint8_t>(code));
    EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) << code;
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(glyph)), 1) << code;
    for (char byte : Cp437Utf8(static_cast<std::uint8_t>(code))) {
      const auto value = static_cast<unsigned char>(byte);
      EXPECT_FALSE(value < 0x20 || value == 0x7F) << code;
    }
  }
}

TEST(Cp437, Utf8IsTheGlyphEncoded) {
  EXPECT_EQ(Cp437Utf8(0x41), "A");
  EXPECT_EQ(Cp437Utf8(0x81), "\xC3\xBC");
  EXPECT_EQ(Cp437Utf8(0x01), "\xE2\x98\xBA");
  EXPECT_EQ(Cp437Utf8(0x00), " ");
}

TEST(Cp437, EveryGlyphLeadsBackToItsCode) {
  std::set<char32_t> seen;
  for (int code = 1; code < 255; ++code) {
    const char32_t glyph = Cp437Glyph(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(seen.insert(glyph).second) << "two codes share U+" << std::hex << int(glyph);
    EXPECT_EQ(Cp437FromGlyph(glyph), code);
  }
  EXPECT_EQ(Cp437FromGlyph(U' '), 0x20);
  EXPECT_EQ(Cp437FromGlyph(U'\u00A0'), 0xFF);
  EXPECT_EQ(Cp437FromGlyph(U'\u20AC'), std::nullopt) << "the euro sign is not in code page 437";
}

TEST(Cp437FromUnicode, CoversAsciiAndTheHighHalf) {
  EXPECT_EQ(Cp437FromUnicode(U'A'), 65);
  EXPECT_EQ(Cp437FromUnicode(U'\u00C7'), 128);           // Ç, the first
  EXPECT_EQ(Cp437FromUnicode(U'\u25A0'), 254);           // ■
  EXPECT_EQ(Cp437FromUnicode(U'\u00E9'), 130);           // é
  EXPECT_EQ(Cp437FromUnicode(U'\u03C0'), 227);           // π
  EXPECT_EQ(Cp437FromUnicode(U'\u20AC'), std::nullopt);  // €
  EXPECT_EQ(Cp437FromUnicode(U'\x7f'), std::nullopt);
  EXPECT_EQ(Cp437FromUnicode(U'\x1b'), std::nullopt);
  int mapped = 0;
  for (char32_t code_point = 0x80; code_point < 0x2600; ++code_point) {
    if (Cp437FromUnicode(code_point)) ++mapped;
  }
  EXPECT_EQ(mapped, 128);  // every high code once, no code twice
}

// The glyph table shows codes 1-31 and 127 as pictographs, but typing one of them
// must not give the control code it stands for on the screen.
TEST(Cp437FromUnicode, PictographsOfTheControlCodesAreNoKeys) {
  for (int code = 1; code < 0x20; ++code) {
    EXPECT_EQ(Cp437FromUnicode(Cp437Glyph(static_cast<std::uint8_t>(code))), std::nullopt) << "code " << code;
  }
  EXPECT_EQ(Cp437FromUnicode(U'\u2302'), std::nullopt);  // the house, 127
  EXPECT_EQ(Cp437FromUnicode(U' '), 0x20);
  EXPECT_EQ(Cp437FromUnicode(U'\u00A0'), 0xFF);  // the no-break space
}

}  // namespace
}  // namespace quendravil::host
