// The keyboard's poll, waits and string operations, with scripted keystrokes at
// the physical edge.

#include "console/keyboard.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/display.h"
#include "console/program_end.h"
#include "console/text_screen.h"
#include "console/upper_case.h"
#include "support/scripted_keys.h"

namespace quendravil::console {
namespace {

using namespace scan_code;
using testing::ScriptedKeys;
using testing::Typed;
using Keys = std::vector<Keystroke>;

class KeyboardTest : public ::testing::Test {
 protected:
  // The order matters: the screen is built on the display, so the display must be declared first
  // and is destroyed last.
  NoDisplay display_;
  TextScreen screen_{display_};
  NoWaitPoint waits_;
};

struct PollCase {
  const char* name;
  Keys waiting;
  // The list may stop before the keys run out. Where a final "" stands, it proves that nothing is
  // left.
  std::vector<KeyString> polls;  // what successive polls return
};

void PrintTo(const PollCase& c, std::ostream* out) { *out << c.name; }

class Poll : public KeyboardTest, public ::testing::WithParamInterface<PollCase> {};

TEST_P(Poll, ReturnsTheFirstKeystrokeNotDropped) {
  // ScriptedKeys takes a list of bursts. The first is waiting from the start and the next arrives
  // when the keyboard idles, so a single burst means that everything was typed ahead.
  ScriptedKeys keys({GetParam().waiting});
  Keyboard keyboard(keys, screen_, waits_);
  for (const KeyString& expected : GetParam().polls) EXPECT_EQ(keyboard.PollKey(), expected);
  // A poll returns at once, even with nothing waiting; it may not fall into a wait.
  EXPECT_EQ(keys.idle_count, 0);
}

using namespace std::string_literals;

// A character gives a one-byte string and an extended key a zero byte followed by its scan code,
// which is why those entries need the s suffix: a plain literal would end at the zero. A dropped
// key is passed over within the same poll, so character 253 followed by 254 gives "\xfe" at once.
// Ctrl-Break is different, since it uses up a poll and returns "".
const PollCase kPollCases[] = {
    {"NothingWaiting", {}, {""}},
    {"LowerCaseY", Typed("y"), {"y", ""}},
    {"InTheOrderTyped", Typed("ab"), {"a", "b", ""}},
    {"F1", {Keystroke::Extended(kF1)}, {"\0\x3b"s}},
    {"Up", {Keystroke::Extended(kUp)}, {"\0\x48"s}},
    {"CtrlCIsAnOrdinaryKey", {Keystroke::Character(3)}, {"\x03"}},
    {"EnterEscBackspaceTab", Typed("\r\x1b\b\t"), {"\r", "\x1b", "\b", "\t"}},
    {"CtrlBreakAloneGivesEmpty", {Keystroke::CtrlBreak()}, {""}},
    {"CtrlBreakThenN", {Keystroke::CtrlBreak(), Keystroke::Character('n')}, {"n", ""}},
    {"Character253IsDropped", {Keystroke::Character(253), Keystroke::Character(254)}, {"\xfe", ""}},
    {"CharacterZeroIsDropped", {Keystroke::Character(0)}, {""}},
    {"UnreportedScanCodesAreDropped",
     {Keystroke::Extended(76), Keystroke::Extended(141), Keystroke::Extended(0), Keystroke::Extended(1),
      Keystroke::Extended(28), Keystroke::Extended(57), Keystroke::Extended(69), Keystroke::Extended(74),
      Keystroke::Extended(78), Keystroke::Extended(255), Keystroke::Extended(kDel)},
     {"\0\x53"s, ""}},
    {"CtrlTwo", {Keystroke::Extended(kCtrl2)}, {"\0\x03"s}},
    {"ShiftTab", {Keystroke::Extended(kShiftTab)}, {"\0\x0f"s}},
    {"AltLetters",
     {Keystroke::Extended(kAltQ), Keystroke::Extended(kAltL), Keystroke::Extended(kAltM)},
     {"\0\x10"s, "\0\x26"s, "\0\x32"s}},
    {"AltDigitRowAndCtrlPgUp",
     {Keystroke::Extended(kAltEquals), Keystroke::Extended(kCtrlPgUp)},
     {"\0\x83"s, "\0\x84"s}},
    {"F12AndAltF12", {Keystroke::Extended(kF12), Keystroke::Extended(kAltF12)}, {"\0\x86"s, "\0\x8c"s}},
    {"CharactersAbove127", {Keystroke::Character(130), Keystroke::Character(255)}, {"\x82", "\xff"}},
};

INSTANTIATE_TEST_SUITE_P(Keystrokes, Poll, ::testing::ValuesIn(kPollCases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(ReportedScanCodes, AreExactlyTheDocumentedSet) {
  std::vector<int> reported;
  for (int code = 0; code < 256; ++code) {
    if (IsReportedScanCode(static_cast<std::uint8_t>(code))) reported.push_back(code);
  }
  // The single codes come first and the ranges follow out of order, so the list has to be sorted
  // before it can equal the ascending scan. Codes 76 and 78 lie in the gaps, which makes 76 a
  // handy unreported key for other tests.
  std::vector<int> expected = {3, 15, 71, 72, 73, 75, 77};
  for (int code = 16; code <= 25; ++code) expected.push_back(code);
  for (int code = 30; code <= 38; ++code) expected.push_back(code);
  for (int code = 44; code <= 50; ++code) expected.push_back(code);
  for (int code = 59; code <= 68; ++code) expected.push_back(code);
  for (int code = 79; code <= 140; ++code) expected.push_back(code);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(reported, expected);
}

TEST_F(KeyboardTest, UpperCaseOfAPolledY) {
  ScriptedKeys keys({Typed("y")});
  Keyboard keyboard(keys, screen_, waits_);
  EXPECT_EQ(UpperCase(keyboard.PollKey()), "Y");
}

TEST_F(KeyboardTest, AwaitInputShowsTheScreenIdlesAndTakesNothing) {
  std::vector<std::string> order;
  // A local struct cannot use the variable order of the test directly, so it holds a pointer,
  // which must be set before the keyboard first waits.
  struct RecordingWaits final : WaitPoint {
    std::vector<std::string>* order;
    void BeforeWait() override { order->push_back("before"); }
    void WhileWaiting() override { order->push_back("while"); }
  } waits;
  waits.order = &order;
  // The empty first burst makes the first poll find nothing and forces AwaitInput to idle; the "k"
  // arrives with that idle.
  ScriptedKeys keys({{}, Typed("k")});
  keys.on_idle = [&] { order.push_back("idle"); };
  Keyboard keyboard(keys, screen_, waits);
  EXPECT_EQ(keyboard.PollKey(), "");
  keyboard.AwaitInput();
  // BeforeWait has to come ahead of the idle, as the chance to bring the screen up to date before
  // the program stops for a key.
  EXPECT_EQ(order, (std::vector<std::string>{"before", "idle", "while"}));
  keyboard.AwaitInput();  // a key is waiting: no idle
  EXPECT_EQ(keys.idle_count, 1);
  EXPECT_EQ(keyboard.PollKey(), "k");
}

TEST_F(KeyboardTest, DiscardWaitingEmptiesTheBuffer) {
  ScriptedKeys keys({Typed("abc")});
  Keyboard keyboard(keys, screen_, waits_);
  EXPECT_EQ(keyboard.PollKey(), "a");
  keyboard.DiscardWaiting();
  EXPECT_EQ(keyboard.PollKey(), "");
}

TEST_F(KeyboardTest, KeyRequestDiscardsThenWaitsForAFurtherKey) {
  ScriptedKeys keys({Typed("xy"), {Keystroke::Extended(kF1), Keystroke::Character('z')}});
  Keyboard keyboard(keys, screen_, waits_);
  keyboard.DiscardWaiting();
  keyboard.WaitForAnyKeystroke();
  // "x" and "y" were discarded, so the wait had to idle for the second burst, and it took just the
  // first key of that.
  EXPECT_EQ(keys.idle_count, 1);
  EXPECT_EQ(keyboard.PollKey(), "z");  // the F1 was the one taken
}

TEST_F(KeyboardTest, KeyRequestTakesEvenAnUnreportedKey) {
  ScriptedKeys keys({{}, {Keystroke::Extended(76)}, Typed("a")});
  Keyboard keyboard(keys, screen_, waits_);
  keyboard.WaitForAnyKeystroke();
  // A single idle shows that key 76, which PollKey would drop, was enough to end the wait. Had it
  // been dropped, a second idle would have fetched the "a".
  EXPECT_EQ(keys.idle_count, 1);
}

TEST_F(KeyboardTest, IsConsoleFollowsTheSource) {
  ScriptedKeys console_keys;
  ScriptedKeys stream = ScriptedKeys::Stream({});
  EXPECT_TRUE(Keyboard(console_keys, screen_, waits_).IsConsole());
  EXPECT_FALSE(Keyboard(stream, screen_, waits_).IsConsole());
}

TEST_F(KeyboardTest, RedirectedPollTakesEveryByteThenEndsTheProgram) {
  // The s suffix keeps the zero byte in the string. Bytes 253 and 0 would be dropped at the
  // console, but on a stream they are data and come through.
  ScriptedKeys keys = ScriptedKeys::Stream(Typed("a\xfd\0"s + "\r"));
  Keyboard keyboard(keys, screen_, waits_);
  EXPECT_EQ(keyboard.PollKey(), "a");
  EXPECT_EQ(keyboard.PollKey(), "\xfd");  // no drops on a stream
  EXPECT_EQ(keyboard.PollKey(), "\0"s);
  EXPECT_EQ(keyboard.PollKey(), "\r");
  // An exhausted stream can never deliver another key, so the poll throws instead of returning ""
  // as it does at an idle console; a loop that polls for a key would otherwise run forever.
  EXPECT_THROW(keyboard.PollKey(), EndOfProgram);
}

TEST_F(KeyboardTest, RedirectedPollIgnoresABreakFromOutside) {
  ScriptedKeys keys = ScriptedKeys::Stream({Keystroke::CtrlBreak(), Keystroke::Character('n')});
  Keyboard keyboard(keys, screen_, waits_);
  EXPECT_EQ(keyboard.PollKey(), "");
  EXPECT_EQ(keyboard.PollKey(), "n");
}

TEST(JoinTest, UpTo32767BytesJoins) {
  const std::string first(32000, 'a');
  const std::string joined = Join(first, std::string(767, 'b'));
  EXPECT_EQ(joined.size(), 32767u);
  // The join lies between offsets 31999 and 32000, so these two bytes are the last "a" and the
  // first "b".
  EXPECT_EQ(joined.substr(31999, 2), "ab");
}

TEST(JoinTest, AboveRaises5ForTheCaller) {
  // The offset must lead to the Join call, so nothing may be inserted between here and that call.
  // The error is expected to name the caller's line, not one inside Join.
  const int line = __LINE__ + 2;
  try {
    Join(std::string(32767, 'a'), "b");
    FAIL() << "no error";
  } catch (const RunTimeError& failure) {
    EXPECT_EQ(failure.Number(), error::kIllegalFunctionCall);
    EXPECT_EQ(failure.CalledFrom().line(), static_cast<unsigned>(line));
  }
}

}  // namespace
}  // namespace quendravil::console
