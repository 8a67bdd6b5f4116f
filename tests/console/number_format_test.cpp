// The number item of PrintNumber: sign position, seven significant digits rounded
// half up from the float's exact decimal value, plain or exponent notation, and the
// trailing blank.

#include "console/number_format.h"

#include <cfloat>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace quendravil::console {
namespace {

struct NumberCase {
  const char* name;
  float value;
  const char* item;
  friend void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.name; }
};

class NumberItemTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberItemTest, PrintsTheItem) { EXPECT_EQ(NumberItem(GetParam().value), GetParam().item); }

// Whole numbers and signs.
INSTANTIATE_TEST_SUITE_P(Whole, NumberItemTest,
                         ::testing::Values(NumberCase{"Zero", 0.0f, " 0 "},
                                           NumberCase{"NegativeZeroIsNotNegative", -0.0f, " 0 "},
                                           NumberCase{"One", 1.0f, " 1 "}, NumberCase{"MinusOne", -1.0f, "-1 "},
                                           NumberCase{"TwoHundred", 200.0f, " 200 "},
                                           NumberCase{"SevenDigits", 9999999.0f, " 9999999 "},
                                           NumberCase{"NegativeSevenDigits", -1234567.0f, "-1234567 "},
                                           NumberCase{"TrailingZerosKept", 1000000.0f, " 1000000 "}),
                         ::testing::PrintToStringParamName());

// Fractions: no zero before the point.
INSTANTIATE_TEST_SUITE_P(Fractions, NumberItemTest,
                         ::testing::Values(NumberCase{"Half", 0.5f, " .5 "}, NumberCase{"MinusHalf", -0.5f, "-.5 "},
                                           NumberCase{"Quarter", 0.25f, " .25 "},
                                           NumberCase{"OneTenthStoredInexactly", 0.1f, " .1 "},
                                           NumberCase{"OneAndAHalf", 1.5f, " 1.5 "},
                                           NumberCase{"Mixed", 123.456f, " 123.456 "},
                                           NumberCase{"OneThird", 1.0f / 3.0f, " .3333333 "},
                                           NumberCase{"TwoThirdsRoundsUp", 2.0f / 3.0f, " .6666667 "},
                                           NumberCase{"SevenDigitsAfterPoint", 0.1234567f, " .1234567 "},
                                           NumberCase{"LeadingZerosAfterPoint", 0.01f, " .01 "},
                                           NumberCase{"SmallestPlain", 1e-7f, " .0000001 "}),
                         ::testing::PrintToStringParamName());

// Rounding to seven digits: an eighth digit of 5 or more rounds up.
INSTANTIATE_TEST_SUITE_P(Rounding, NumberItemTest,
                         ::testing::Values(NumberCase{"EighthDigitSevenRoundsUp", 1234567.8f, " 1234568 "},
                                           NumberCase{"EighthDigitTwoRoundsDown", 1234567.2f, " 1234567 "},
                                           // 1234568.5 is exact: half up, not half to even.
                                           NumberCase{"ExactHalfRoundsUp", 1234568.5f, " 1234569 "},
                                           NumberCase{"ExactHalfOfOddRoundsUp", 1234567.5f, " 1234568 "},
                                           NumberCase{"CarryIntoNewDigit", 9999999.5f, " 1E+07 "},
                                           NumberCase{"EightDigitsGoToExponent", 12345678.0f, " 1.234568E+07 "},
                                           NumberCase{"CarryGivesTen", 99999999.0f, " 1E+08 "},
                                           NumberCase{"RoundsFromStoredValue", 0.3f, " .3 "}),
                         ::testing::PrintToStringParamName());

// Exponent notation.
INSTANTIATE_TEST_SUITE_P(Exponent, NumberItemTest,
                         ::testing::Values(NumberCase{"TenMillion", 1e7f, " 1E+07 "},
                                           NumberCase{"MinusTenMillion", -1e7f, "-1E+07 "},
                                           NumberCase{"OneE20", 1e20f, " 1E+20 "},
                                           NumberCase{"OneEMinus8", 1e-8f, " 1E-08 "},
                                           NumberCase{"OneAndAHalfEMinus10", 1.5e-10f, " 1.5E-10 "},
                                           // e = -11 is beyond 7, though the value has few digits.
                                           NumberCase{"SevenDigitsPastSevenPlaces", 0.0001234567f, " 1.234567E-04 "},
                                           NumberCase{"LargestFloat", FLT_MAX, " 3.402823E+38 "},
                                           NumberCase{"SmallestNormal", FLT_MIN, " 1.175494E-38 "},
                                           NumberCase{"SmallestSubnormal", 1.401298464e-45f, " 1.401298E-45 "}),
                         ::testing::PrintToStringParamName());

// The eighth digit decides alone: digits after it never carry into it. A value whose
// exact expansion reads d.dddddd4999... must round down, while rounding it to eight
// digits first (as a printf-style conversion would) makes the eighth digit 5 and
// rounds up. Between 1 and 2 a float times 10^7 is exact in a double, which gives
// the expected digits independently.
TEST(NumberItemRounding, EighthDigitFourThenNinesRoundsDown) {
  int found = 0;
  for (float value = 1.0f; value < 2.0f && found < 5; value = std::nextafter(value, 2.0f)) {
    const double scaled = static_cast<double>(value) * 1e7;  // exact: 24 + 24 bits
    const double from_eighth = std::fmod(scaled, 10.0);      // the eighth digit and what follows
    if (from_eighth < 4.95 || from_eighth >= 5.0) continue;
    ++found;
    std::string kept = std::to_string(static_cast<long>((scaled - from_eighth) / 10.0));  // 1dddddd
    while (kept.back() == '0') kept.pop_back();
    const std::string expected = kept.size() == 1 ? " 1 " : " 1." + kept.substr(1) + " ";
    EXPECT_EQ(NumberItem(value), expected) << "value " << static_cast<double>(value);
  }
  EXPECT_EQ(found, 5);
}

TEST(NumberItemLength, IsAtMostFourteenBytes) {
  EXPECT_EQ(NumberItem(-1.234567e-38f).size(), 14u);
  EXPECT_EQ(NumberItem(-1.234567e-38f), "-1.234567E-38 ");
}

}  // namespace
}  // namespace quendravil::console
