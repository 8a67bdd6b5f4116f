#include "host/drives/iconv_code_page.h"

#include <array>

namespace quendravil::host {
namespace {

const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);

}  // namespace

IconvCodePage::IconvCodePage() : conversion_(iconv_open("CP437//TRANSLIT", "UTF-8")) {}

IconvCodePage::~IconvCodePage() {
  if (conversion_ != kNoConversion) iconv_close(conversion_);
}

std::string IconvCodePage::FormOf(std::string_view utf8_character) {
  if (conversion_ == kNoConversion) return "?";
  std::string in(utf8_character);
  // The longest transliteration glibc has for one character is a few bytes ("(TM)").
  std::array<char, 32> out{};
  char* in_at = in.data();
  std::size_t in_left = in.size();
  char* out_at = out.data();
  std::size_t out_left = out.size();
  const std::size_t result = iconv(conversion_, &in_at, &in_left, &out_at, &out_left);
  // Each call starts from the conversion's initial state.
  iconv(conversion_, nullptr, nullptr, nullptr, nullptr);
  if (result == static_cast<std::size_t>(-1) || in_left != 0) return "?";
  return {out.data(), static_cast<std::size_t>(out_at - out.data())};
}

}  // namespace quendravil::host
