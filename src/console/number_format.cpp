// The number format. A finite float is m * 2^k with m below 2^24; its exact decimal
// digits are m * 2^k (k >= 0) or m * 5^-k scaled by 10^k (k < 0), at most 112 digits,
// worked out here in a small decimal array. Only the first eight digits matter: the
// first seven are kept and an eighth digit of 5 or more rounds them up (round half
// up, never half to even), as the PC's own number printing does. Going through a
// printf-style rounding to eight digits first would round twice and get values
// such as ...4999 wrong.

#include "console/number_format.h"

#include <array>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace quendravil::console {
namespace {

constexpr int kKeptDigits = 7;
constexpr std::uint32_t kKeptLimit = 10'000'000;  // 10^kKeptDigits

// Value = digits * 10^exponent; digits has no trailing zeros (0 for zero, exponent 0).
struct Rounded {
  std::uint32_t digits = 0;
  int exponent = 0;
};

// Exact decimal expansion of a positive float, least significant digit first.
class ExactDecimal {
 public:
  explicit ExactDecimal(float magnitude) {
    int binary_exponent = 0;
    const float fraction = std::frexp(magnitude, &binary_exponent);  // in [0.5, 1)
    auto mantissa = static_cast<std::uint32_t>(std::ldexp(fraction, 24));
    int power_of_two = binary_exponent - 24;
    while (power_of_two < 0 && mantissa % 2 == 0) {
      mantissa /= 2;
      ++power_of_two;
    }
    for (; mantissa != 0; mantissa /= 10) digit_[count_++] = static_cast<std::uint8_t>(mantissa % 10);
    if (power_of_two >= 0) {
      MultiplyByPowerOf(2, power_of_two, 16);
    } else {
      MultiplyByPowerOf(5, -power_of_two, 8);
      exponent_ = power_of_two;  // m * 2^-n = m * 5^n * 10^-n
    }
  }

  // The leading eight digits as a number, and the power of ten of the last of them.
  std::uint32_t LeadingEight(int& exponent) const {
    std::uint32_t leading = 0;
    for (int i = 0; i < 8; ++i) {
      const int index = count_ - 1 - i;
      leading = leading * 10 + (index >= 0 ? digit_[index] : 0u);
    }
    exponent = exponent_ + count_ - 8;
    return leading;
  }

 private:
  // Multiplies by base^power in steps of at most base^step, which keeps every
  // intermediate product inside 32 bits.
  void MultiplyByPowerOf(std::uint32_t base, int power, int step) {
    while (power > 0) {
      const int now = power < step ? power : step;
      std::uint32_t factor = 1;
      for (int i = 0; i < now; ++i) factor *= base;
      std::uint32_t carry = 0;
      for (int i = 0; i < count_; ++i) {
        const std::uint32_t product = digit_[i] * factor + carry;
        digit_[i] = static_cast<std::uint8_t>(product % 10);
        carry = product / 10;
      }
      for (; carry != 0; carry /= 10) {
        assert(count_ < kCapacity);
        digit_[count_++] = static_cast<std::uint8_t>(carry % 10);
      }
      power -= now;
    }
  }

  static constexpr int kCapacity = 128;
  std::array<std::uint8_t, kCapacity> digit_{};
  int count_ = 0;
  int exponent_ = 0;
};

Rounded RoundToSevenDigits(float magnitude) {
  if (magnitude == 0.0f) return {};
  int exponent = 0;
  const std::uint32_t leading = ExactDecimal(magnitude).LeadingEight(exponent);
  Rounded rounded{leading / 10, exponent + 1};
  if (leading % 10 >= 5) ++rounded.digits;
  if (rounded.digits == kKeptLimit) {  // 9999999.5 and the like carry into an eighth digit
    rounded.digits = kKeptLimit / 10;
    ++rounded.exponent;
  }
  while (rounded.digits % 10 == 0) {
    rounded.digits /= 10;
    ++rounded.exponent;
  }
  return rounded;
}

void AppendZeros(std::string& text, int count) { text.append(static_cast<std::size_t>(count), '0'); }

}  // namespace

std::string NumberItem(float value) {
  // The program's arithmetic never produces these (an overflow is an error before
  // anything is printed); shown as the nearest finite value rather than as garbage.
  assert(std::isfinite(value));
  if (std::isnan(value)) value = 0.0f;
  if (std::isinf(value)) value = std::copysign(FLT_MAX, value);

  std::string text;
  text += value < 0.0f ? '-' : ' ';
  const Rounded rounded = RoundToSevenDigits(std::fabs(value));
  const std::string digits = std::to_string(rounded.digits);
  const int count = static_cast<int>(digits.size());
  const int exponent = rounded.exponent;

  if (exponent >= -kKeptDigits && exponent <= kKeptDigits && count + exponent <= kKeptDigits) {
    if (exponent >= 0) {
      text += digits;
      AppendZeros(text, exponent);
    } else if (-count < exponent) {
      const auto whole = static_cast<std::size_t>(count + exponent);
      text.append(digits, 0, whole);
      text += '.';
      text.append(digits, whole);
    } else {
      text += '.';  // no zero before the point: one half is ".5"
      AppendZeros(text, -(count + exponent));
      text += digits;
    }
  } else {
    text += digits[0];
    if (count > 1) {
      text += '.';
      text.append(digits, 1);
    }
    const int shown_exponent = exponent + count - 1;
    text += 'E';
    text += shown_exponent < 0 ? '-' : '+';
    const int magnitude = shown_exponent < 0 ? -shown_exponent : shown_exponent;
    if (magnitude < 10) text += '0';
    text += std::to_string(magnitude);
  }
  text += ' ';
  return text;
}

}  // namespace quendravil::console
