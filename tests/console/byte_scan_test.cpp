// The sixteen- and eight-at-a-time search for the first byte below 0x20, against the
// plain byte-by-byte answer: every length up to three blocks of sixteen, every
// position of the first low byte, and the bytes around it that a word trick or a
// signed compare could mistake for one.

#include "console/byte_scan.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace quendravil::console {
namespace {

const std::uint8_t kPrinting[] = {0x20, 0x21, 0x7F, 0x80, 0x9F, 0xA0, 0xFF};
const std::uint8_t kBelowSpace[] = {0x00, 0x01, 0x0D, 0x1F};

TEST(FirstBelowSpace, FindsTheFirstLowByteWhereverItIs) {
  for (const std::uint8_t filler : kPrinting) {
    for (std::size_t length = 0; length <= 50; ++length) {
      std::vector<std::uint8_t> text(length, filler);
      EXPECT_EQ(FirstBelowSpace(text.data(), text.data() + length) - text.data(), static_cast<std::ptrdiff_t>(length))
          << "no low byte, filler " << int{filler} << ", length " << length;
      for (const std::uint8_t low : kBelowSpace) {
        for (std::size_t at = 0; at < length; ++at) {
          text.assign(length, filler);
          text[at] = low;
          // A second low byte later never hides the first.
          if (at + 3 < length) text[at + 3] = 0x00;
          EXPECT_EQ(FirstBelowSpace(text.data(), text.data() + length) - text.data(), static_cast<std::ptrdiff_t>(at))
              << "low byte " << int{low} << " at " << at << " of " << length << ", filler " << int{filler};
        }
      }
    }
  }
}

}  // namespace
}  // namespace quendravil::console
