#pragma once
// The PC's upper case: a to z become A to Z and every other code stays as it is,
// the letters of code page 437's high half (ä, é, ß ...) among them. Answers to
// prompts, DOS names and the keys held with Alt or Ctrl all compare this way.

#include <algorithm>
#include <concepts>
#include <string>
#include <string_view>

namespace quendravil::console {

// One code: a byte of a string or a typed character.
template <std::integral Code>
constexpr Code UpperCase(Code code) {
  return code >= 'a' && code <= 'z' ? static_cast<Code>(code - ('a' - 'A')) : code;
}

// Every byte of `text` as above.
inline std::string UpperCase(std::string_view text) {
  std::string upper(text);
  std::ranges::transform(upper, upper.begin(), [](char byte) { return UpperCase(byte); });
  return upper;
}

}  // namespace quendravil::console
