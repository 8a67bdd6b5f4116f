#pragma once
// The text of a number item as PrintNumber shows it: a sign position (a blank or a
// minus), the value rounded to seven significant decimal digits, and one trailing
// blank. The rounding works on the exact decimal value of the single-precision
// number, so 1234567.8 (stored as 1234567.75) shows as 1234568 and 0.1 (stored as
// 0.100000001...) as .1.

#include <string>

namespace quendravil::console {

// Sign, number text and trailing blank: NumberItem(1) is " 1 ", NumberItem(-0.5f)
// is "-.5 ", NumberItem(1e7f) is " 1E+07 ". At most 14 bytes.
std::string NumberItem(float value);

}  // namespace quendravil::console
