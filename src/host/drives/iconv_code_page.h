#pragma once
// The console's code page table from glibc's iconv, CP437 with transliteration: a
// character without a glyph of its own gets iconv's spelling in other characters
// ("--" for an em dash, "EUR", "->"), and "?" where there is none. Transliteration
// follows the locale's tables; the program never sets a locale, so they are those
// of the C locale on every machine.

#include <iconv.h>

#include <string>
#include <string_view>

#include "console/code_page.h"

namespace quendravil::host {

class IconvCodePage final : public console::CodePageTable {
 public:
  // Without the conversion (an iconv without CP437), every character beyond ASCII is
  // "?".
  IconvCodePage();
  ~IconvCodePage() override;
  IconvCodePage(const IconvCodePage&) = delete;
  IconvCodePage& operator=(const IconvCodePage&) = delete;

  std::string FormOf(std::string_view utf8_character) override;

 private:
  iconv_t conversion_;  // (iconv_t)-1 when there is none
};

}  // namespace quendravil::host
