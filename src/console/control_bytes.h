#pragma once
// The control bytes that the printer's stream and the text files give a meaning,
// by their ASCII names. Every byte from kFirstPrinting up is a glyph.

#include <cstdint>

namespace quendravil::console {

inline constexpr std::uint8_t kBackspace = 0x08;
inline constexpr std::uint8_t kTab = 0x09;
inline constexpr std::uint8_t kLineFeed = 0x0A;
inline constexpr std::uint8_t kFormFeed = 0x0C;
inline constexpr std::uint8_t kCarriageReturn = 0x0D;
inline constexpr std::uint8_t kFirstPrinting = 0x20;

}  // namespace quendravil::console
