// The byte guard in front of libtermkey: what it passes on, what it drops, and
// that the answer is the same however the bytes are cut into reads.

#include "host/keys/key_byte_guard.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quendravil::host {
namespace {

using namespace std::string_literals;

// Feeds KeyByteGuard byte strings and compares what it lets through, as hex text so that control
// bytes can be read in a failure. A guard carries an unfinished sequence from one Filter call to
// the next, so each run starts with a fresh one. The case table goes through Filter alone, in
// differently cut reads; the last test adds Release, which settles what is still held when no more
// bytes come.
std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Unsigned, because a plain char may be signed: 0x9b would then shift to a negative index into
  // kDigits. Here it gives 9 and 11, so "9b ".
  for (const unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
    hex += ' ';
  }
  return hex;
}

struct GuardCase {
  const char* name;
  std::string in;
  std::string out;  // with nothing released at the end
};

// GoogleTest finds this by argument type and prints the name in place of the raw bytes.
void PrintTo(const GuardCase& c, std::ostream* out) { *out << c.name; }

class KeyByteGuardFilter : public ::testing::TestWithParam<GuardCase> {};

TEST_P(KeyByteGuardFilter, PassesTheSameWhereverTheReadsAreCut) {
  const GuardCase& c = GetParam();
  {
    KeyByteGuard guard;
    std::string out;
    guard.Filter(c.in, out);
    EXPECT_EQ(Hex(out), Hex(c.out)) << "in one read";
  }
  {
    KeyByteGuard guard;
    std::string out;
    // Filter appends to `out`, so the pieces add up over the calls.
    for (const char byte : c.in) guard.Filter(std::string(1, byte), out);
    EXPECT_EQ(Hex(out), Hex(c.out)) << "a byte a read";
  }
  // Both pieces hold at least one byte: an input of four bytes is cut after 1, 2 and 3.
  for (std::size_t cut = 1; cut < c.in.size(); ++cut) {
    KeyByteGuard guard;
    std::string out;
    guard.Filter(c.in.substr(0, cut), out);
    guard.Filter(c.in.substr(cut), out);
    EXPECT_EQ(Hex(out), Hex(c.out)) << "cut after " << cut;
  }
}

// A literal with a NUL inside needs the `s` suffix, or the string would end there. "\x9b" stands
// apart from the "A" after it because A is a hex digit and would be read into the escape.
const GuardCase kGuardCases[] = {
    {"PlainText", "abc 123\r\t\x7f\0"s, "abc 123\r\t\x7f\0"s},
    {"KeySequences", "\x1b[A\x1b[1;5D\x1b[15;2~\x1bOP\x1b[Z", "\x1b[A\x1b[1;5D\x1b[15;2~\x1bOP\x1b[Z"},
    {"FourParametersOfSixDigits", "\x1b[123456;1;2;3~", "\x1b[123456;1;2;3~"},
    {"AltWithAKey", "\x1bx\x1b\r", "\x1bx\x1b\r"},
    {"EightBitForms",
     "\x9b"
     "A\x8fP",
     "\x9b"
     "A\x8fP"},
    {"Utf8", "\xc3\xa9\xe2\x96\x91\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf",
     "\xc3\xa9\xe2\x96\x91\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"},
    {"IntermediateDropsTheWholeSequence", "a\x1b[1$Bb", "ab"},
    {"PrivatePrefixDrops", "\x1b[?1;2c\x1b[>0c\x1b[<0;1;1M\x1b[=1u", ""},
    {"EmptyParameterDrops", "\x1b[;u\x1b[1;;2A\x1b[1;A", ""},
    {"ColonDrops", "\x1b[1:2A", ""},
    {"SevenDigitsDrop", "\x1b[1234567A", ""},
    {"FiveParametersDrop", "\x1b[1;2;3;4;5A", ""},
    {"OverlongSequenceDropsToItsFinalByte", "\x1b[" + std::string(500, '9') + ";" + std::string(300, '1') + "Ax", "x"},
    {"MouseIntroducerDrops", "\x1b[M\x1b[1;2Mab", "ab"},
    {"ControlByteCutsACsiShortAndGoesOn", "\x1b[12\r\x1b[1;\x1b[B", "\r\x1b[B"},
    {"SsThreeWithoutAFinalByteDrops", "\x1bO1x\x8f\x01", "1x\x01"},
    {"BrokenUtf8Drops", "\xc3(\xe2\x82)\xc0\xaf\xed\xa0\x80\xf5\x80\x80\x80\xbf!", "()!"},
    {"EscBeforeADroppedByteGoesWithIt", "\x1b\xb2[?1;2c", "[?1;2c"},
    {"EscBeforeADroppedSequenceGoesWithIt", "\x1b\x1b[&A[B", "[B"},
    {"EscEscBeforeAKeyStays", "\x1b\x1b[A\x1b\x1bx", "\x1b\x1b[A\x1b\x1bx"},
    {"LongRunOfEscKeepsTwo", "\x1b\x1b\x1b\x1b\x1bx", "\x1b\x1bx"},
};

// The names become part of the test names, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Bytes, KeyByteGuardFilter, ::testing::ValuesIn(kGuardCases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

struct ReleaseCase {
  const char* name;
  std::string in;
  std::string released;
};

TEST(KeyByteGuardRelease, GivesALoneEscAndSsThreeAndDropsWhatIsCutShort) {
  const ReleaseCase cases[] = {
      {"LoneEsc", "\x1b", "\x1b"},
      {"TwoEscs", "\x1b\x1b", "\x1b\x1b"},
      {"SsThreeIntroducerIsAltO", "\x1bO", "\x1bO"},
      {"CsiCutShort", "\x1b[1;5", ""},
      {"CsiIntroducer", "\x1b[", ""},
      {"EightBitIntroducers", "\x9b", ""},
      {"CharacterCutShort", "\xe2\x96", ""},
      {"DroppingSequence", "\x1b[$", ""},
  };
  for (const ReleaseCase& c : cases) {
    KeyByteGuard guard;
    std::string out;
    guard.Filter(c.in, out);
    EXPECT_EQ(out, "") << c.name;
    // Holding is true even for "\x1b[$", whose bytes are already condemned: the guard is still
    // waiting for the sequence to end.
    EXPECT_TRUE(guard.Holding()) << c.name;
    guard.Release(out);
    EXPECT_EQ(Hex(out), Hex(c.released)) << c.name;
    EXPECT_FALSE(guard.Holding()) << c.name;
    out.clear();
    guard.Filter("[A", out);  // judged afresh: no sequence goes on from before the pause
    EXPECT_EQ(out, "[A") << c.name;
  }
}

}  // namespace
}  // namespace quendravil::host
