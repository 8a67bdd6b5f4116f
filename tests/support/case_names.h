#pragma once
// Readable names for the cases of a parameterised test whose cases are bytes (names,
// lines, codes) rather than a label: ctest lists a case by this name.

#include <cstddef>
#include <string>
#include <string_view>

namespace quendravil::testing {

// The case's number, then `text` with letters and digits kept and every other byte
// as a short word ("dot", "colon", "x84"), cut at 40 characters: "3_KYBD_colon_oooo",
// "0_control_dot_fil" and "2_empty", never a dump of the case's bytes. The number keeps the
// names unique when two texts read alike once cut.
inline std::string CaseName(std::size_t index, std::string_view text) {
  constexpr std::size_t kMost = 40;
  std::string name = std::to_string(index);
  auto add = [&name](std::string_view piece) {
    if (!name.empty() && name.back() != '_') name += '_';
    name += piece;
    name += '_';
  };
  name += '_';
  if (text.empty()) name += "empty";
  for (const char byte : text) {
    if (name.size() >= kMost) break;
    const auto code = static_cast<unsigned char>(byte);
    if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) {
      name += byte;
      continue;
    }
    switch (byte) {
      case '.':
        add("dot");
        break;
      case ':':
        add("colon");
        break;
      case '\\':
        add("bs");
        break;
      case '/':
        add("slash");
        break;
      case ' ':
        add("blank");
        break;
      case '*':
        add("star");
        break;
      case '?':
        add("query");
        break;
      case '_':
        add("underscore");
        break;
      case ',':
        add("comma");
        break;
      case '-':
        add("dash");
        break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        add(std::string{'x', kHex[code >> 4], kHex[code & 15]});
      }
    }
  }
  if (name.size() > kMost) name.resize(kMost);
  while (name.back() == '_') name.pop_back();
  return name;
}

}  // namespace quendravil::testing
