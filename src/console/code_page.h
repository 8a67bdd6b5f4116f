#pragma once
// The machine's table from Unicode to code page 437, the PC's character set. Text
// made on Linux is UTF-8; the screen, the printer and every page show code page 437,
// so each character of such a text is looked up here once and its form kept.

#include <string>
#include <string_view>

namespace quendravil::console {

class CodePageTable {
 public:
  virtual ~CodePageTable() = default;
  // The code page 437 bytes for one character given as its UTF-8 bytes: its own
  // glyph, or a transliteration ("--" for an em dash, "EUR" for the euro sign), or
  // nothing for a character that vanishes (a zero-width no-break space); "?" when it
  // has no form at all.
  virtual std::string FormOf(std::string_view utf8_character) = 0;
};

}  // namespace quendravil::console
