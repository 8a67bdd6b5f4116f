// Bytes that no key sends, typed or pasted into the program's terminal, end to
// end: sequences that crash libtermkey 0.22 or make it half-decode a key. The
// program stays up, the sequences give no keystroke, and the entry around them
// keeps what was typed before and after.

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/quendravil_run.h"

namespace quendravil::testing {
namespace {

using namespace std::chrono_literals;

std::string Question(const std::string& name) { return "You want to use " + name + ". Correct (y/n)?"; }

struct HostileCase {
  const char* name;
  std::string pasted;
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileKeys : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileKeys, AreDroppedAndTheEntryKeepsItsText) {
  QuendravilRun run;
  run.Start();
  auto& screen = run.Screen();
  screen.Type("abc");
  ASSERT_TRUE(screen.WaitForText(11, "? abc")) << screen.Dump();
  screen.Type(GetParam().pasted);
  screen.Type("def\r");
  EXPECT_TRUE(screen.WaitForText(15, Question("abcdef"))) << screen.Dump();
  EXPECT_FALSE(screen.WaitForExit(0ms).has_value()) << "the program ended";
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, HostileKeys,
    ::testing::Values(HostileCase{"IntermediateDollar", "\x1b[$B"}, HostileCase{"IntermediateAmpersand", "\x1b[&A"},
                      HostileCase{"IntermediateSpace", "\x1b[1 A"}, HostileCase{"IntermediateBang", "\x1b[!;D"},
                      HostileCase{"EightBitCsiWithIntermediate", "\x9b.Z"},
                      HostileCase{"TwentyDigitParameter", "\x1b[12345678901234567890u"},
                      HostileCase{"PrivatePrefix", "\x1b[?P"}, HostileCase{"EmptyParameter", "\x1b[;u"},
                      HostileCase{"AllInOnePaste", "\x1b[$B\x1b[&A\x1b[1 A\x1b[!;D\x9b.Z\x1b[?P\x1b[;u"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// A sequence whose bytes come in two writes, a moment apart, is one key: Left,
// not Esc (which would clear the entry) and "[D".
TEST(SplitSequence, IsOneKeyInTheEntry) {
  QuendravilRun run;
  run.Start();
  auto& screen = run.Screen();
  screen.Type("abc");
  ASSERT_TRUE(screen.WaitForText(11, "? abc")) << screen.Dump();
  screen.Type("\x1b");
  std::this_thread::sleep_for(20ms);
  screen.Type("[Dx\r");
  EXPECT_TRUE(screen.WaitForText(15, Question("abx"))) << screen.Dump();
}

}  // namespace
}  // namespace quendravil::testing
