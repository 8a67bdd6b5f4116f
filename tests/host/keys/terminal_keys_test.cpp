// The host's keys from a terminal with real file descriptors: the bytes a terminal
// sends, through libtermkey and the host-key table, into PC keystrokes. (Redirected
// standard input: stream_keys_test.)

#include "host/keys/terminal_keys.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/keys/key_table.h"
#include "support/key_pipe.h"

namespace quendravil::host {
namespace {

using console::Keystroke;
using quendravil::testing::KeyPipe;
using quendravil::testing::WriteAll;
using namespace console::scan_code;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr Keystroke Char(std::uint8_t code) { return Keystroke::Character(code); }
constexpr Keystroke Scan(std::uint8_t code) { return Keystroke::Extended(code); }

// Keystrokes from `keys` until `last` arrives (included) or a generous time passes.
std::vector<Keystroke> TakeUntil(console::KeySource& keys, Keystroke last) {
  std::vector<Keystroke> taken;
  const auto deadline = Clock::now() + 10s;
  while (Clock::now() < deadline) {
    while (std::optional<Keystroke> key = keys.TakeKeystroke()) {
      taken.push_back(*key);
      if (*key == last) return taken;
    }
    keys.AwaitInput(10ms);
  }
  ADD_FAILURE() << "the keystroke that ends the case never came";
  return taken;
}

// Every case ends with a plain "q", so that a sequence that gives no keystroke
// shows as nothing before it.
constexpr Keystroke kEndOfCase = Keystroke::Character('q');

struct DecodingCase {
  const char* name;
  const char* terminal_type;
  std::string bytes;
  std::vector<Keystroke> keystrokes;
};

void PrintTo(const DecodingCase& c, std::ostream* out) { *out << c.name; }

class HostKeyDecoding : public ::testing::TestWithParam<DecodingCase> {};

TEST_P(HostKeyDecoding, GivesThePcKeystrokes) {
  KeyPipe pipe;
  TerminalKeys keys(pipe.read_fd, GetParam().terminal_type);
  WriteAll(pipe.write_fd, GetParam().bytes + "q");
  std::vector<Keystroke> expected = GetParam().keystrokes;
  expected.push_back(kEndOfCase);
  EXPECT_EQ(TakeUntil(keys, kEndOfCase), expected);
}

constexpr const char* kXterm = "xterm-256color";
constexpr const char* kTmux = "tmux-256color";

const DecodingCase kDecodingCases[] = {
    {"PlainCharacters", kXterm, "aZ 1~", {Char('a'), Char('Z'), Char(' '), Char('1'), Char('~')}},
    {"Enter", kXterm, "\r", {Char(13)}},
    {"Tab", kXterm, "\t", {Char(9)}},
    {"ShiftTab", kXterm, "\x1b[Z", {Scan(kShiftTab)}},
    {"BackspaceAsDel", kXterm, "\x7f", {Char(8)}},
    {"BackspaceAsCtrlH", kXterm, "\x08", {Char(8)}},
    {"EscThenKeyIsAlt", kXterm, "\x1bx", {Scan(kAltX)}},
    {"AltShiftLetter", kXterm, "\x1bX", {Scan(kAltX)}},
    {"AltLetterRows",
     kXterm,
     "\x1bq\x1bp\x1b"
     "a\x1bl\x1bz\x1bm",
     {Scan(kAltQ), Scan(kAltP), Scan(kAltA), Scan(kAltL), Scan(kAltZ), Scan(kAltM)}},
    {"AltDigitRow",
     kXterm,
     "\x1b"
     "1\x1b"
     "9\x1b"
     "0\x1b-\x1b=",
     {Scan(kAlt1), Scan(kAlt9), Scan(kAlt0), Scan(kAltMinus), Scan(kAltEquals)}},
    {"AltWithOtherKeysIsDropped", kXterm, "\x1b\r\x1b.\x1b\x01", {}},
    {"CtrlLetters", kXterm, "\x01\x03\x0a\x1a", {Char(1), Char(3), Char(10), Char(26)}},
    {"CtrlPunctuation", kXterm, "\x1c\x1d\x1e\x1f", {Char(28), Char(29), Char(30), Char(31)}},
    {"CtrlAtIsNulThree", kXterm, "\0"s, {Scan(kCtrl2)}},
    {"F1ToF4", kXterm, "\x1bOP\x1bOQ\x1bOR\x1bOS", {Scan(kF1), Scan(kF2), Scan(kF3), Scan(kF4)}},
    {"F5ToF12", kXterm, "\x1b[15~\x1b[21~\x1b[23~\x1b[24~", {Scan(kF5), Scan(kF10), Scan(kF11), Scan(kF12)}},
    {"ShiftFunctionKeys", kXterm, "\x1b[1;2P\x1b[21;2~\x1b[24;2~", {Scan(kShiftF1), Scan(kShiftF10), Scan(kShiftF12)}},
    {"CtrlFunctionKeys", kXterm, "\x1b[1;5P\x1b[15;5~\x1b[23;5~", {Scan(kCtrlF1), Scan(kCtrlF5), Scan(kCtrlF11)}},
    {"AltFunctionKeys", kXterm, "\x1b[1;3P\x1b[21;3~\x1b[24;3~", {Scan(kAltF1), Scan(kAltF10), Scan(kAltF12)}},
    {"CtrlShiftFunctionKeyIsCtrl", kXterm, "\x1b[1;6P", {Scan(kCtrlF1)}},
    {"Arrows",
     kXterm,
     "\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA",
     {Scan(kUp), Scan(kDown), Scan(kRight), Scan(kLeft), Scan(kUp)}},
    {"ShiftArrowIsTheArrow", kXterm, "\x1b[1;2A", {Scan(kUp)}},
    {"CtrlLeftRight", kXterm, "\x1b[1;5D\x1b[1;5C", {Scan(kCtrlLeft), Scan(kCtrlRight)}},
    {"HomeEnd", kXterm, "\x1b[H\x1b[F\x1bOH\x1bOF", {Scan(kHome), Scan(kEnd), Scan(kHome), Scan(kEnd)}},
    {"HomeEndVt220Form", kXterm, "\x1b[1~\x1b[4~", {Scan(kHome), Scan(kEnd)}},
    {"CtrlHomeEnd", kXterm, "\x1b[1;5H\x1b[1;5F", {Scan(kCtrlHome), Scan(kCtrlEnd)}},
    {"PageKeys",
     kXterm,
     "\x1b[5~\x1b[6~\x1b[5;5~\x1b[6;5~",
     {Scan(kPgUp), Scan(kPgDn), Scan(kCtrlPgUp), Scan(kCtrlPgDn)}},
    {"InsDel", kXterm, "\x1b[2~\x1b[3~", {Scan(kIns), Scan(kDel)}},
    {"CtrlUpHasNoPcKeystroke", kXterm, "\x1b[1;5A", {}},
    {"Cp437Letters", kXterm, "\xc3\xa9\xc3\xbc\xc3\x84\xc3\x9f", {Char(130), Char(129), Char(142), Char(225)}},
    {"Cp437Signs", kXterm, "\xc2\xbd\xe2\x96\x91\xc2\xa0", {Char(171), Char(176), Char(255)}},
    {"CharactersThePcLacksAreDropped", kXterm, "\xe2\x82\xac\xe2\x98\x83", {}},
    {"KeypadEnter", kXterm, "\x1bOM", {Char(13)}},
    {"TmuxHomeEnd", kTmux, "\x1b[1~\x1b[4~", {Scan(kHome), Scan(kEnd)}},
    {"TmuxKeypadEnter", kTmux, "\x1bOM", {Char(13)}},
    {"TmuxModifiedFunctionKeys",
     kTmux,
     "\x1b[1;2P\x1b[15;5~\x1b[21;3~",
     {Scan(kShiftF1), Scan(kCtrlF5), Scan(kAltF10)}},
    {"Vt100BackspaceAsDel", "vt100", "\x7f\x08", {Char(8), Char(8)}},
    {"UnknownTerminalType", "no-such-terminal", "\x1b[A\x7f\x1b[1;2P", {Scan(kUp), Char(8), Scan(kShiftF1)}},
    {"EightBitCsiIsTheKey",
     kXterm,
     "\x9b"
     "A\x9b"
     "1;5D",
     {Scan(kUp), Scan(kCtrlLeft)}},
    {"ModifyOtherKeysFormHasThreeParameters", kXterm, "\x1b[27;5;9~", {}},
};

INSTANTIATE_TEST_SUITE_P(Sequences, HostKeyDecoding, ::testing::ValuesIn(kDecodingCases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Sequences that no key sends and that crash libtermkey 0.22 (SIGSEGV inside
// termkey_getkey) or make it hand back a key it never filled in, as a hostile
// user could type or paste them. None may give a keystroke, nor spoil the keys
// around it.
const DecodingCase kHostileCases[] = {
    {"IntermediateDollar", kXterm, "\x1b[$B", {}},
    {"IntermediateAmpersand", kXterm, "\x1b[&A", {}},
    {"IntermediateSpace", kXterm, "\x1b[1 A", {}},
    {"IntermediateAndEmptyParameter", kXterm, "\x1b[!;D", {}},
    {"EightBitCsiWithIntermediate", kXterm, "\x9b.Z", {}},
    {"TwentyDigitParameter", kXterm, "\x1b[12345678901234567890u", {}},
    {"PrivatePrefix", kXterm, "\x1b[?P", {}},
    {"EmptyParameter", kXterm, "\x1b[;u", {}},
    {"TrailingSeparator", kXterm, "\x1b[1;A", {}},
    {"FiveParameters", kXterm, "\x1b[1;2;3;4;5A", {}},
    {"SevenDigitParameter", kXterm, "\x1b[1234567A", {}},
    {"TerminalReplies", kXterm, "\x1b[?1;2c\x1b[<0;1;1M\x1b[?1$y", {}},
    {"MouseReportTakesNoBytesAfterIt", kXterm, "\x1b[Mab", {Char('a'), Char('b')}},
    {"PasteEndingInOne", kXterm, "abc\x1b[&A", {Char('a'), Char('b'), Char('c')}},
    {"KeysAroundOne", kXterm, "x\x1b[$By\x1b[A", {Char('x'), Char('y'), Scan(kUp)}},
    {"ControlByteCutsOneShort", kXterm, "\x1b[1\r", {Char(13)}},
    {"EscInsideOneStartsAfresh", kXterm, "\x1b[1;\x1b[B", {Scan(kDown)}},
    {"BrokenCharactersAreDropped", kXterm, "\xc3(\xe2\x82\xed\xa0\x80\xc0\xaf\xf5\x80", {Char('(')}},
    {"EscBeforeADroppedByteMakesNoSequence",
     kXterm,
     "\x1b\xb2[?1;2c",
     {Char('['), Char('?'), Char('1'), Char(';'), Char('2'), Char('c')}},
    {"UnderTmux", kTmux, "\x1b[&A\x1b[?P\x1b[1;5D", {Scan(kCtrlLeft)}},
    {"UnderVt100", "vt100", "\x1b[$B\x9b.Z\x1bOP", {Scan(kF1)}},
    {"UnderAnUnknownType", "no-such-terminal", "\x1b[1 A\x1b[;u\x1b[B", {Scan(kDown)}},
};

INSTANTIATE_TEST_SUITE_P(Hostile, HostKeyDecoding, ::testing::ValuesIn(kHostileCases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// The same sequences cut between two reads at every place: the guard judges the
// whole they make.
TEST(HostileSequencesAcrossReads, GiveNoKeystrokeWhereverTheyAreCut) {
  for (const DecodingCase& c : kHostileCases) {
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      KeyPipe pipe;
      TerminalKeys keys(pipe.read_fd, c.terminal_type);
      WriteAll(pipe.write_fd, c.bytes.substr(0, cut));
      std::vector<Keystroke> taken;
      while (std::optional<Keystroke> key = keys.TakeKeystroke()) taken.push_back(*key);
      WriteAll(pipe.write_fd, c.bytes.substr(cut) + "q");
      for (const Keystroke& key : TakeUntil(keys, kEndOfCase)) taken.push_back(key);
      std::vector<Keystroke> expected = c.keystrokes;
      expected.push_back(kEndOfCase);
      EXPECT_EQ(taken, expected) << c.name << " cut after " << cut << " bytes";
    }
  }
}

// Keys as libtermkey leaves them for sequences it half-decodes: fields out of
// their ranges, enum fields holding any bit pattern. They give no keystroke, and
// under UBSan reading them is no invalid enum load.
TEST(PcKeystroke, KeyFieldsOutOfRangeGiveNoKeystroke) {
  struct FieldCase {
    const char* name;
    int type;
    long code;
    int modifiers;
  };
  const FieldCase cases[] = {
      {"KindThatDoesNotExist", 1717924432, 'a', 0},
      {"NegativeKind", -7, 'a', 0},
      {"SymbolPastTheLast", TERMKEY_TYPE_KEYSYM, TERMKEY_N_SYMS, 0},
      {"SymbolOfGarbage", TERMKEY_TYPE_KEYSYM, 1314878053, 0},
      {"UnknownSymbol", TERMKEY_TYPE_KEYSYM, TERMKEY_SYM_UNKNOWN, 0},
      {"ModifiersBeyondShiftAltCtrl", TERMKEY_TYPE_UNICODE, 'a', 98},
      {"NegativeModifiers", TERMKEY_TYPE_KEYSYM, TERMKEY_SYM_UP, -1},
      {"CodePointPastUnicode", TERMKEY_TYPE_UNICODE, 0x110000 + 'a', 0},
      {"NegativeCodePoint", TERMKEY_TYPE_UNICODE, -6076574519963717019, 0},
      {"FunctionKeyZero", TERMKEY_TYPE_FUNCTION, 0, 0},
      {"FunctionKeyNegative", TERMKEY_TYPE_FUNCTION, -3, 0},
  };
  for (const FieldCase& c : cases) {
    TermKeyKey key{};
    std::memcpy(&key.type, &c.type, sizeof key.type);
    if (c.type == TERMKEY_TYPE_UNICODE) {
      key.code.codepoint = c.code;
    } else {
      const int code = static_cast<int>(c.code);
      std::memcpy(&key.code.sym, &code, sizeof code);
    }
    key.modifiers = c.modifiers;
    EXPECT_EQ(PcKeystroke(key), std::nullopt) << c.name;
  }
  TermKeyKey up{};
  up.type = TERMKEY_TYPE_KEYSYM;
  up.code.sym = TERMKEY_SYM_UP;
  EXPECT_EQ(PcKeystroke(up), Scan(kUp));  // the same fields in range are a key
}

class TerminalKeysTest : public ::testing::Test {
 protected:
  KeyPipe pipe_;
  TerminalKeys keys_{pipe_.read_fd, kXterm};
};

TEST_F(TerminalKeysTest, LoneEscIsEscOnceTheWaitIsOver) {
  WriteAll(pipe_.write_fd, "\x1b");
  EXPECT_EQ(TakeUntil(keys_, Char(27)), std::vector<Keystroke>{Char(27)});
}

TEST_F(TerminalKeysTest, AwaitWakesWhenALoneEscBecomesDue) {
  WriteAll(pipe_.write_fd, "\x1b");
  EXPECT_EQ(keys_.TakeKeystroke(), std::nullopt);  // may still begin a sequence
  const auto start = Clock::now();
  keys_.AwaitInput(5000ms);
  EXPECT_LT(Clock::now() - start, 4000ms);
  EXPECT_EQ(TakeUntil(keys_, Char(27)), std::vector<Keystroke>{Char(27)});
}

TEST_F(TerminalKeysTest, SequenceSplitAcrossReadsIsOneKey) {
  WriteAll(pipe_.write_fd, "\x1b[1;5");
  EXPECT_EQ(keys_.TakeKeystroke(), std::nullopt);
  WriteAll(pipe_.write_fd, "Dq");
  EXPECT_EQ(TakeUntil(keys_, kEndOfCase), (std::vector<Keystroke>{Scan(kCtrlLeft), kEndOfCase}));
}

// A program busy between polls (a slow printer line) finds a whole buffer of keys
// and an arrow behind them: 255 characters and ESC take the first read, "[A" waits.
// The arrow is Up, not Esc, '[' and 'A', however long the program was away.
TEST_F(TerminalKeysTest, SequenceWaitingBehindAFullReadIsOneKeyAfterABusySpell) {
  const std::string characters(255, 'a');
  WriteAll(pipe_.write_fd, characters + "\x1b[Aq");
  std::vector<Keystroke> taken;
  taken.push_back(keys_.TakeKeystroke().value_or(Char(0)));
  std::this_thread::sleep_for(60ms);
  for (const Keystroke& key : TakeUntil(keys_, kEndOfCase)) taken.push_back(key);
  std::vector<Keystroke> expected(255, Char('a'));
  expected.push_back(Scan(kUp));
  expected.push_back(kEndOfCase);
  EXPECT_EQ(taken, expected);
}

// The rest of a sequence came while the program was away longer than the wait for
// a lone ESC: it is read before the ESC is taken as it stands.
TEST_F(TerminalKeysTest, SequenceCompletedWhileTheProgramWasBusyIsOneKey) {
  WriteAll(pipe_.write_fd, "\x1b");
  EXPECT_EQ(keys_.TakeKeystroke(), std::nullopt);
  WriteAll(pipe_.write_fd, "[Dq");
  std::this_thread::sleep_for(120ms);
  EXPECT_EQ(TakeUntil(keys_, kEndOfCase), (std::vector<Keystroke>{Scan(kLeft), kEndOfCase}));
}

// The wait for a lone ESC counts from when the input was found empty, so an ESC
// that was in the input while the program was away still gets its full wait.
TEST_F(TerminalKeysTest, LoneEscWaitsFromWhenTheInputWasFoundEmpty) {
  WriteAll(pipe_.write_fd, "x\x1b");
  std::this_thread::sleep_for(80ms);
  EXPECT_EQ(keys_.TakeKeystroke(), Char('x'));
  EXPECT_EQ(keys_.TakeKeystroke(), std::nullopt);
  std::this_thread::sleep_for(10ms);
  WriteAll(pipe_.write_fd, "[Bq");
  EXPECT_EQ(TakeUntil(keys_, kEndOfCase), (std::vector<Keystroke>{Scan(kDown), kEndOfCase}));
}

TEST_F(TerminalKeysTest, ManyKeysAtOnceAllArriveInOrder) {
  std::string bytes;
  std::vector<Keystroke> expected;
  for (int i = 0; i < 300; ++i) {
    bytes += "\x1b[A";
    bytes += static_cast<char>('a' + i % 16);
    expected.push_back(Scan(kUp));
    expected.push_back(Char(static_cast<std::uint8_t>('a' + i % 16)));
  }
  std::thread writer([&] { WriteAll(pipe_.write_fd, bytes + "q"); });
  expected.push_back(kEndOfCase);
  EXPECT_EQ(TakeUntil(keys_, kEndOfCase), expected);
  writer.join();
}

TEST_F(TerminalKeysTest, PostedCtrlBreakIsAKeystrokeAndWakesTheWait) {
  std::thread poster([&] {
    std::this_thread::sleep_for(20ms);
    keys_.PostCtrlBreak();
  });
  const auto start = Clock::now();
  keys_.AwaitInput(5000ms);
  EXPECT_LT(Clock::now() - start, 4000ms);
  poster.join();
  EXPECT_EQ(keys_.TakeKeystroke(), Keystroke::CtrlBreak());
  EXPECT_EQ(keys_.TakeKeystroke(), std::nullopt);
}

TerminalKeys* signalled_keys = nullptr;  // the one global: a signal handler's target
extern "C" void PostBreakOnSignal(int) { signalled_keys->PostCtrlBreak(); }

TEST_F(TerminalKeysTest, CtrlBreakCanBePostedFromASignalHandler) {
  signalled_keys = &keys_;
  struct sigaction action {};
  action.sa_handler = PostBreakOnSignal;
  struct sigaction previous {};
  sigaction(SIGUSR1, &action, &previous);
  raise(SIGUSR1);
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(keys_.TakeKeystroke(), Keystroke::CtrlBreak());
}

TEST_F(TerminalKeysTest, HungUpInputIdlesInsteadOfSpinning) {
  pipe_.CloseWriteEnd();
  EXPECT_EQ(keys_.TakeKeystroke(), std::nullopt);
  const auto start = Clock::now();
  keys_.AwaitInput(50ms);
  keys_.AwaitInput(50ms);
  EXPECT_GE(Clock::now() - start, 90ms);
}

// The print run polls after every line and never idles: what comes while a line is
// printed, a key or a posted break, is taken by polls alone.
TEST_F(TerminalKeysTest, KeysAndBreaksThatComeBetweenPollsAreTakenByPollsAlone) {
  EXPECT_EQ(keys_.TakeKeystroke(), std::nullopt);
  const auto poll_until_taken = [&] {
    const auto give_up = Clock::now() + 5s;
    std::optional<Keystroke> key;
    while (!key && Clock::now() < give_up) key = keys_.TakeKeystroke();
    return key;
  };
  for (int round = 0; round < 3; ++round) {
    WriteAll(pipe_.write_fd, "k");
    EXPECT_EQ(poll_until_taken(), Char('k')) << "round " << round;
    keys_.PostCtrlBreak();
    EXPECT_EQ(poll_until_taken(), Keystroke::CtrlBreak()) << "round " << round;
    EXPECT_EQ(keys_.TakeKeystroke(), std::nullopt);
  }
}

// The program is away (the title holds, a line prints) while keys and breaks come:
// each break keeps its place among the keys typed around it. "" in a case stands
// for a break posted at that point.
struct BreakOrderCase {
  const char* name;
  std::vector<std::string> typed;
  std::vector<Keystroke> keystrokes;
};

void PrintTo(const BreakOrderCase& c, std::ostream* out) { *out << c.name; }

const Keystroke kBreak = Keystroke::CtrlBreak();

const BreakOrderCase kBreakOrderCases[] = {
    {"BehindTheKeysTypedBeforeIt", {"ab", "", "c"}, {Char('a'), Char('b'), kBreak, Char('c')}},
    {"AloneFirst", {"", "z"}, {kBreak, Char('z')}},
    {"BehindAWholeSequence", {"x\x1b[A", "", "y"}, {Char('x'), Scan(kUp), kBreak, Char('y')}},
    // What follows the break cannot finish a sequence begun before it.
    {"AfterALoneEsc", {"\x1b", "", "[A"}, {Char(27), kBreak, Char('['), Char('A')}},
    {"TwoBreaksEachInItsPlace", {"a", "", "b", "", "c"}, {Char('a'), kBreak, Char('b'), kBreak, Char('c')}},
    // More than one read's worth before the break.
    {"BehindAFullRead",
     {std::string(300, 'k'), "", "e"},
     [] {
       std::vector<Keystroke> keys(300, Char('k'));
       keys.push_back(kBreak);
       keys.push_back(Char('e'));
       return keys;
     }()},
};

void TypeWithBreaks(TerminalKeys& keys, int input_fd, const std::vector<std::string>& typed) {
  for (const std::string& bytes : typed) {
    if (bytes.empty()) {
      keys.PostCtrlBreak();
    } else {
      WriteAll(input_fd, bytes);
    }
  }
  WriteAll(input_fd, "q");
}

class BreakOrder : public ::testing::TestWithParam<BreakOrderCase> {};

TEST_P(BreakOrder, TakesTheBreakAfterTheKeysTypedBeforeIt) {
  KeyPipe pipe;
  TerminalKeys keys(pipe.read_fd, kXterm);
  TypeWithBreaks(keys, pipe.write_fd, GetParam().typed);
  std::vector<Keystroke> expected = GetParam().keystrokes;
  expected.push_back(kEndOfCase);
  EXPECT_EQ(TakeUntil(keys, kEndOfCase), expected);
}

INSTANTIATE_TEST_SUITE_P(Breaks, BreakOrder, ::testing::ValuesIn(kBreakOrderCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A key taken, then more typed and a break while the program is away: the break
// counts only what was typed after the last read.
TEST_F(TerminalKeysTest, BreakAfterSomeKeysWereTakenCountsFromThere) {
  WriteAll(pipe_.write_fd, "ab");
  EXPECT_EQ(TakeUntil(keys_, Char('b')), (std::vector<Keystroke>{Char('a'), Char('b')}));
  WriteAll(pipe_.write_fd, "cd");
  keys_.PostCtrlBreak();
  WriteAll(pipe_.write_fd, "q");
  EXPECT_EQ(TakeUntil(keys_, kEndOfCase), (std::vector<Keystroke>{Char('c'), Char('d'), kBreak, kEndOfCase}));
}

TEST(TerminalKeysOnAPty, ReadsARawTerminal) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  {
    TerminalKeys keys(slave, kXterm);
    WriteAll(master, "\x1b[1;5Cxq");
    EXPECT_EQ(TakeUntil(keys, kEndOfCase), (std::vector<Keystroke>{Scan(kCtrlRight), Char('x'), kEndOfCase}));
    // The terminal's input queue counts for a break as a pipe's does.
    WriteAll(master, "ab");
    const auto deadline = Clock::now() + 5s;
    for (int queued = 0; queued < 2 && Clock::now() < deadline; std::this_thread::sleep_for(1ms)) {
      ioctl(slave, FIONREAD, &queued);
    }
    keys.PostCtrlBreak();
    WriteAll(master, "q");
    EXPECT_EQ(TakeUntil(keys, kEndOfCase), (std::vector<Keystroke>{Char('a'), Char('b'), kBreak, kEndOfCase}));
  }
  close(master);
  close(slave);
}

}  // namespace
}  // namespace quendravil::host
