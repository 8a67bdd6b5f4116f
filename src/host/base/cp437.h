#pragma once
// Code page 437, the PC's character set, as the terminal shows it: every one of the
// 256 codes is a glyph, never a control. Codes 1-31 and 127 are the pictographs the
// PC's character generator draws for them (smileys, card suits, arrows, the house);
// codes 0 and 255 draw nothing, so they show as a blank.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quendravil::host {

// The Unicode code point that shows the glyph of `code` (U+0020 for 0 and 255).
char32_t Cp437Glyph(std::uint8_t code);

// The same glyph as UTF-8, one to three bytes, none of them a control byte.
std::string_view Cp437Utf8(std::uint8_t code);

// A text of code page 437 bytes (the program's names) as UTF-8, each byte its glyph.
std::string Utf8From437(std::string_view text);

// The code whose glyph this code point is; U+0020 is 32, U+00A0 (the no-break space
// that 255 stands for) is 255. None for a code point that is no code page 437 glyph.
std::optional<std::uint8_t> Cp437FromGlyph(char32_t code_point);

// The code of a typed character: ASCII's printable characters as they are, the
// letters, signs and drawing characters of codes 128 to 255; none for a character
// the PC lacks. The pictographs of codes 1-31 and 127 are no keys: typed, they give
// none, since those codes are the control keys' (Ctrl-A is 1, Esc 27).
std::optional<std::uint8_t> Cp437FromUnicode(char32_t code_point);

}  // namespace quendravil::host
