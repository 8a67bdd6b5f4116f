// The PC's upper case, for the bytes of strings and for single typed characters:
// only a to z change, whatever the width of the code.

#include "console/upper_case.h"

#include <string>

#include <gtest/gtest.h>

#include "support/case_names.h"

namespace quendravil::console {
namespace {

using namespace std::string_literals;

struct UpperCaseCase {
  std::string text;
  std::string upper;
};

class UpperCaseTest : public ::testing::TestWithParam<UpperCaseCase> {};

TEST_P(UpperCaseTest, ChangesOnlyAToZ) { EXPECT_EQ(UpperCase(GetParam().text), GetParam().upper); }

INSTANTIATE_TEST_SUITE_P(Bytes, UpperCaseTest,
                         ::testing::Values(UpperCaseCase{"", ""}, UpperCaseCase{"az", "AZ"},
                                           UpperCaseCase{"c:\\quendra.lst", "C:\\QUENDRA.LST"},
                                           UpperCaseCase{"`{@[", "`{@["}, UpperCaseCase{"\x84\x81\xe1", "\x84\x81\xe1"},
                                           UpperCaseCase{"a\0b"s, "A\0B"s}),
                         [](const auto& case_info) {
                           return quendravil::testing::CaseName(case_info.index, case_info.param.text);
                         });

// The letters' edges and codes past them: a byte of the high half is negative as a
// char, a typed character may lie far beyond the byte range.
struct CodeCase {
  char32_t code;
  char32_t upper;
};

std::string Hex(char32_t code) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string shown;
  do {
    shown.insert(shown.begin(), kDigits[code & 15]);
    code >>= 4;
  } while (code != 0);
  return shown;
}

class UpperCaseCodeTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(UpperCaseCodeTest, ChangesOnlyAToZ) {
  const CodeCase& c = GetParam();
  EXPECT_EQ(UpperCase(c.code), c.upper);
  if (c.code < 0x100) {
    const char byte = static_cast<char>(c.code);
    EXPECT_EQ(UpperCase(byte), static_cast<char>(c.upper)) << "as a byte";
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, UpperCaseCodeTest,
                         ::testing::Values(CodeCase{U'a', U'A'}, CodeCase{U'z', U'Z'}, CodeCase{U'm', U'M'},
                                           CodeCase{U'`', U'`'}, CodeCase{U'{', U'{'}, CodeCase{U'A', U'A'},
                                           CodeCase{0x00, 0x00}, CodeCase{0xE1, 0xE1}, CodeCase{0xFF, 0xFF},
                                           CodeCase{U'\u00E4', U'\u00E4'},
                                           // 'a' and 'z' plus 0x100 and 0x10000: only the low byte is a letter
                                           CodeCase{0x161, 0x161}, CodeCase{0x1007A, 0x1007A}),
                         [](const auto& case_info) { return "Code" + Hex(case_info.param.code); });

}  // namespace
}  // namespace quendravil::console
