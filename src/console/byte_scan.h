#pragma once
// The first byte below 0x20 in a run of text, found eight bytes at a time: the
// printer and the screen copy the printing bytes before it in one go.

#include <cstdint>
#include <cstring>

namespace quendravil::console {

// The first byte in [from, to) below 0x20, or `to`.
inline const std::uint8_t* FirstBelowSpace(const std::uint8_t* from, const std::uint8_t* to) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  while (to - from >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, from, sizeof word);
    // Non-zero exactly when one of the eight bytes is below 0x20.
    if (((word - kOnes * 0x20) & ~word & kHighBits) != 0) break;
    from += 8;
  }
  while (from != to && *from >= 0x20) ++from;
  return from;
}

}  // namespace quendravil::console
