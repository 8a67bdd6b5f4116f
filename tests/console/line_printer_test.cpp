// The byte rule and the channel's life, checked on what a real port received: the
// printer is a file in a temp dir, written through the host's device printer.

#include "console/line_printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/printer/device_printer.h"
#include "host/printer/lpt1.h"
#include "support/temp_dir.h"

namespace quendravil::console {
namespace {

using quendravil::testing::ReadAll;
using quendravil::testing::TempDir;

// Turns bytes into spaced two-digit hex so that a failed comparison shows control bytes: "A\r\n"
// becomes "41 0D 0A".
std::string Hex(const std::string& bytes) {
  std::ostringstream out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The width set by setw holds for one output only, so it is set again for each byte. Where
    // char is signed, C4h widens to FFFFFFC4h, and the mask brings it back to C4.
    out << (i ? " " : "") << std::hex << std::uppercase << std::setw(2) << std::setfill('0')
        << (static_cast<unsigned>(bytes[i]) & 0xFF);
  }
  return out.str();
}

const std::string kCrLf = "\r\n";

std::string Repeat(std::size_t count, char byte = 'x') { return std::string(count, byte); }

class LinePrinterTest : public ::testing::Test {
 protected:
  std::string Printed() const { return ReadAll(file_); }

  // The order of these members matters: each of the next three is built from the one before it,
  // and destruction runs backwards, so the printer goes before its port and the directory last.
  TempDir dir_;
  // This is only a path; the file must not exist until a line is printed.
  std::filesystem::path file_ = dir_ / "lpt1.out";
  host::DevicePrinter port_{file_.string()};
  LinePrinter printer_{port_};
};

struct ByteCase {
  const char* name;
  // All lines go through the same printer, so a column left over from one would shift the fold of
  // the next.
  std::vector<std::string> lines;  // one PrinterWriteLine each
  std::string expected;
};

void PrintTo(const ByteCase& test, std::ostream* out) { *out << test.name; }

// LinePrinterTest already derives from Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ByteRuleTest : public LinePrinterTest, public ::testing::WithParamInterface<ByteCase> {};

TEST_P(ByteRuleTest, PrinterReceivesExactly) {
  for (const auto& line : GetParam().lines) printer_.PrinterWriteLine(line);
  // The comparison covers the whole file after Close, so a byte added by closing would fail too.
  printer_.Close();
  EXPECT_EQ(Hex(Printed()), Hex(GetParam().expected));
}

// The fold comes right after the 80th printing byte, without waiting for an 81st, and the line's
// own CR LF still follows: 80 bytes give two line ends, 81 give 80, CR LF, one byte, CR LF. LF
// leaves the count alone, so 40, LF and 41 more fold after the second 40. CR clears it, so 70, CR
// and 20 never fold. Backspace takes one off but not below zero, so "A\b" still leaves room for
// 80.
INSTANTIATE_TEST_SUITE_P(
    Table, ByteRuleTest,
    ::testing::Values(
        ByteCase{"Abc", {"ABC"}, "ABC\r\n"}, ByteCase{"Empty", {""}, kCrLf}, ByteCase{"FormFeed", {"\f"}, "\f\r\n"},
        ByteCase{"Printing80IsFollowedByAnEmptyLine", {Repeat(80)}, Repeat(80) + kCrLf + kCrLf},
        ByteCase{"Printing81", {Repeat(81)}, Repeat(80) + kCrLf + "x" + kCrLf},
        ByteCase{"Printing100", {Repeat(100)}, Repeat(80) + kCrLf + Repeat(20) + kCrLf},
        ByteCase{"Printing159", {Repeat(159)}, Repeat(80) + kCrLf + Repeat(79) + kCrLf},
        ByteCase{"Printing160", {Repeat(160)}, Repeat(80) + kCrLf + Repeat(80) + kCrLf + kCrLf},
        ByteCase{"TabIsSentAndNotCounted", {"A\tB"}, "A\tB\r\n"},
        ByteCase{"TabsDoNotBringTheFoldForward", {"\t\t" + Repeat(80)}, "\t\t" + Repeat(80) + kCrLf + kCrLf},
        ByteCase{"LineFeedAloneKeepsTheColumn", {"A\nB"}, "A\nB\r\n"},
        ByteCase{"LineFeedDoesNotResetTheFold",
                 {Repeat(40) + "\n" + Repeat(41)},
                 Repeat(40) + "\n" + Repeat(40) + kCrLf + "x" + kCrLf},
        ByteCase{"CarriageReturnIsFollowedByLineFeed", {"A\rB"}, "A\r\nB\r\n"},
        ByteCase{
            "CarriageReturnResetsTheFold", {Repeat(70) + "\r" + Repeat(20)}, Repeat(70) + kCrLf + Repeat(20) + kCrLf},
        ByteCase{"BackspaceAtColumnZeroStaysAtZero", {"\b" + Repeat(80)}, "\b" + Repeat(80) + kCrLf + kCrLf},
        ByteCase{"BackspaceTakesOneColumnBack", {"A\b" + Repeat(80)}, "A\b" + Repeat(80) + kCrLf + kCrLf},
        ByteCase{"HighBytesArePrintingBytes", {Repeat(81, '\xC4')}, Repeat(80, '\xC4') + kCrLf + "\xC4" + kCrLf},
        ByteCase{"ControlBytesPassUnchanged",
                 {std::string("\x1b"
                              "E\0\x07\x7f\xff",
                              6)},
                 std::string("\x1b"
                             "E\0\x07\x7f\xff\r\n",
                             8)},
        ByteCase{"EveryLineStartsAtColumnZero",
                 {Repeat(79), "AB", Repeat(80), "C"},
                 Repeat(79) + kCrLf + "AB" + kCrLf + Repeat(80) + kCrLf + kCrLf + "C" + kCrLf}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(LinePrinterTest, NoLineNoChannel) {
  printer_.Close();
  EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(LinePrinterTest, ChannelOpensAtTheFirstLineAndStaysOpen) {
  printer_.PrinterWriteLine("one");
  // Each line is handed on before the call returns, not at Close.
  EXPECT_EQ(Printed(), "one\r\n");
  // Both lines must be in the file afterwards; a second open that truncated it would lose the
  // first.
  printer_.PrinterWriteLine("two");
  EXPECT_EQ(Printed(), "one\r\ntwo\r\n");
  printer_.Close();
}

TEST(LinePrinterFailureTest, NoPrinterSendsNothingAndRaises68AtTheCallersPlace) {
  auto port = host::MakeLpt1("none", {});
  LinePrinter printer(*port);
  // Gives the line of the PrinterWriteLine call two lines down, so nothing may be inserted between
  // them.
  const int line = __LINE__ + 2;
  try {
    printer.PrinterWriteLine("lost");
    FAIL() << "no error";
  } catch (const RunTimeError& failure) {
    EXPECT_EQ(failure.Number(), error::kDeviceUnavailable);
    EXPECT_EQ(failure.CalledFrom().line(), static_cast<unsigned>(line));
  }
  // Closing after a failed line must not throw, as an exception here would fail the test.
  printer.Close();
}

TEST(LinePrinterFailureTest, FailedOpenIsTriedAgainAtTheNextLine) {
  TempDir dir;
  const auto fifo = dir / "lpt1";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  host::DevicePrinter port(fifo.string());
  LinePrinter printer(port);
  try {
    printer.PrinterWriteLine("A");
    FAIL() << "no error";
  } catch (const RunTimeError& failure) {
    EXPECT_EQ(failure.Number(), error::kDeviceTimeout);  // a FIFO without a reader
  }
  // Without O_NONBLOCK this open would wait for a writer, which this same thread provides only
  // afterwards.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  printer.PrinterWriteLine("B");
  char got[8] = {};
  // Had "A" been kept, six bytes would arrive, which the buffer of eight has room to show.
  EXPECT_EQ(::read(reader, got, sizeof got), 3);
  EXPECT_EQ(std::string(got, 3), "B\r\n");  // nothing of the failed line
  printer.Close();
  ::close(reader);
}

struct CodeCase {
  // An int, so that it can hold values outside a byte, such as 256 and -1.
  int code;
  bool valid;
};

void PrintTo(const CodeCase& test, std::ostream* out) { *out << test.code; }

class CharFromCodeTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CharFromCodeTest, GivesOneByteOrRaises5) {
  const auto [code, valid] = GetParam();
  if (valid) {
    // The explicit length makes code 0 a string of one NUL byte, not an empty one.
    EXPECT_EQ(CharFromCode(code), std::string(1, static_cast<char>(code)));
    return;
  }
  // As above, the offset of two must keep pointing at the call.
  const int line = __LINE__ + 2;
  try {
    CharFromCode(code);
    FAIL() << "no error for " << code;
  } catch (const RunTimeError& failure) {
    EXPECT_EQ(failure.Number(), error::kIllegalFunctionCall);
    EXPECT_EQ(failure.CalledFrom().line(), static_cast<unsigned>(line));
  }
}

// Both ends of the range, 0 and 255, are tested with their neighbours just outside, -1 and 256.
INSTANTIATE_TEST_SUITE_P(Codes, CharFromCodeTest,
                         ::testing::Values(CodeCase{12, true}, CodeCase{0, true}, CodeCase{255, true},
                                           CodeCase{256, false}, CodeCase{-1, false}),
                         [](const auto& case_info) {
                           // Test names may not hold a minus sign, so -1 becomes Minus1 and 12
                           // becomes Code12.
                           return (case_info.param.code < 0 ? "Minus" : "Code") +
                                  std::to_string(case_info.param.code < 0 ? -case_info.param.code
                                                                          : case_info.param.code);
                         });

}  // namespace
}  // namespace quendravil::console
