#pragma once
// The first byte below 0x20 in a run of text, found sixteen bytes at a time: the
// printer, the text files and the screen copy the printing bytes before it in one
// go. Each line of a print run is scanned so three times (its end, the screen's
// controls, the printer's rule).

#include <bit>
#include <cstdint>
#include <cstring>

namespace quendravil::console {

#if defined(__GNUC__)
// Sixteen bytes as one value: GCC and clang compile its operations to the machine's
// vector instructions (SSE2 on x86-64) and to plain ones where it has none.
using ByteVector16 = std::uint8_t __attribute__((vector_size(16)));
#endif

// The first byte in [from, to) below 0x20, or `to`.
inline const std::uint8_t* FirstBelowSpace(const std::uint8_t* from, const std::uint8_t* to) {
#if defined(__GNUC__)
  while (to - from >= 16) {
    ByteVector16 bytes;
    std::memcpy(&bytes, from, sizeof bytes);
    // The lanes compare unsigned: all ones exactly where a byte is below 0x20.
    const auto low = bytes < 0x20;
    std::uint64_t halves[2];
    static_assert(sizeof halves == sizeof low);
    std::memcpy(halves, &low, sizeof halves);
    for (int half = 0; half < 2; ++half) {
      if (halves[half] == 0) continue;
      // Memory order is the lanes' order; in the integer that is the low bytes first
      // on a little-endian machine, the high ones on a big-endian one.
      const int lane = (std::endian::native == std::endian::little ? std::countr_zero(halves[half])
                                                                   : std::countl_zero(halves[half])) /
                       8;
      return from + 8 * half + lane;
    }
    from += 16;
  }
#endif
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
