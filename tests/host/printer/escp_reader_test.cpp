// The printer stream read as an ESC/P printer reads it: which bytes are laid out,
// which codes complete, and what each code swallows, for every shape of parameters.

#include "host/printer/escp_reader.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quendravil::host {
namespace {

using namespace std::string_literals;

// The events of a stream, read in one piece, each as a short word: "A" a byte laid
// out (its glyph, or "<0D>" for a control), "+bold" a code, "_60x120" a blank.
std::string Read(const std::string& stream, EscpReader& reader) {
  // The reader belongs to the caller and keeps its state between calls, so a test can split a
  // stream inside a code and go on with the next piece.
  std::string events;
  for (const char c : stream) {
    // char may be signed, so 88h would turn negative without the cast to an unsigned byte.
    const auto byte = static_cast<std::uint8_t>(c);
    const EscpEvent event = reader.Take(byte);
    switch (event.kind) {
      case EscpEvent::Kind::Nothing:
        break;
      case EscpEvent::Kind::Byte:
        if (event.byte >= 0x20) {
          events += static_cast<char>(event.byte);
        } else {
          char hex[8];
          std::snprintf(hex, sizeof hex, "<%02X>", event.byte);
          events += hex;
        }
        break;
      case EscpEvent::Kind::Command:
        // A code is written as its enum number and its parameter, both in decimal and in brackets;
        // Code below has to build the same form.
        events += "[" + std::to_string(static_cast<int>(event.command)) + ":" + std::to_string(event.parameter) + "]";
        break;
      case EscpEvent::Kind::Blank:
        events += "_" + std::to_string(event.dots) + "x" + std::to_string(event.dots_per_inch);
        break;
    }
  }
  return events;
}

// Starts with a fresh reader, so nothing carries over from one stream to another.
std::string Read(const std::string& stream) {
  EscpReader reader;
  return Read(stream, reader);
}

// Builds the expected text from the enum, so the cases stay right when its numbering changes.
std::string Code(EscpCommand command, int parameter = 0) {
  return "[" + std::to_string(static_cast<int>(command)) + ":" + std::to_string(parameter) + "]";
}

struct Case {
  const char* name;
  std::string stream;
  std::string events;
};

class EscpReaderCases : public ::testing::TestWithParam<Case> {};

TEST_P(EscpReaderCases, ConsumesEachCodeWholeAndLaysOutTheRest) {
  EXPECT_EQ(Read(GetParam().stream), GetParam().events);
}

// Image data is counted in columns, low byte first: 01h 01h means 1 + 1 * 256 = 257 of them. A
// column takes one byte for ESC K and L, three in the 24 dot mode and two for ESC ^, so two
// columns skip 6 and 4 bytes. A tab list 08h 10h 18h 10h ends at the second 10h, which is not
// above 18h and is swallowed too. Literals are split where a letter or digit would join a hex
// escape.
const Case kCases[] = {
    {"PlainTextAndLineEnds", "Ab\r\n\f\t\b", "Ab<0D><0A><0C><09><08>"},
    {"BoldAroundOneLetter",
     "A\x1b"
     "EB\x1b"
     "FC",
     "A" + Code(EscpCommand::BoldOn) + "B" + Code(EscpCommand::BoldOff) + "C"},
    {"UnderlineTakesItsParameter", "\x1b-1x\x1b-0",
     Code(EscpCommand::Underline, '1') + "x" + Code(EscpCommand::Underline, '0')},
    {"ParameterMayBeAnyByte",
     "\x1b"
     "3\x0a"
     "z",
     Code(EscpCommand::SpacingN216, 10) + "z"},
    {"FormLength",
     "\x1b"
     "C\x0c"
     "A",
     Code(EscpCommand::FormLength, 12) + "A"},
    {"MasterSelect",
     "\x1b!\x88"
     "A",
     Code(EscpCommand::MasterSelect, 0x88) + "A"},
    {"ShiftControls",
     "\x0f"
     "a\x12\x0e"
     "b\x14",
     Code(EscpCommand::CondensedOn) + "a" + Code(EscpCommand::CondensedOff) + Code(EscpCommand::DoubleWidthLineOn) +
         "b" + Code(EscpCommand::DoubleWidthLineOff)},
    {"EscapedShiftControls",
     "\x1b\x0f"
     "a\x1b\x0e"
     "b",
     Code(EscpCommand::CondensedOn) + "a" + Code(EscpCommand::DoubleWidthLineOn) + "b"},
    {"IgnoredCodesDrawNothing",
     "\x1bR\x03"
     "a\x1bx1b\x1b$\x10\x00"
     "c\x1b"
     "8d"s,
     "abcd"},
    {"UnknownEscapeTakesOneByte", "\x1bzQ", "Q"},
    {"ControlAfterEscapeIsReadForItself", "A\x1b\r\n", "A<0D><0A>"},
    {"EscapeEscape",
     "\x1b\x1b"
     "EB",
     Code(EscpCommand::BoldOn) + "B"},
    {"TabListEndsAtTheFirstValueNotAbove",
     "\x1b"
     "D\x08\x10\x18\x10"
     "A",
     "A"},
    {"TabListEndsAtNul",
     std::string("\x1b"
                 "D\x08\x10\0"
                 "A",
                 6),
     "A"},
    {"TabListEndsAtItsThirtySecondValue",
     "\x1b"
     "D" +
         std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10"
                     "\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x20") +
         "!",
     "!"},
    {"VerticalTabListEndsAtItsSixteenthValue",
     "\x1b"
     "B" +
         std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10") + "!",
     "!"},
    {"BitImageSkipsItsData",
     "\x1bK\x03\x00"
     "xyz"
     "A"s,
     "_3x60A"},
    {"BitImageOfMoreThan255Columns", "\x1bL\x01\x01" + std::string(257, 'x') + "A", "_257x120A"},
    {"BitImageModeOf24Dots",
     "\x1b*\x27\x02\x00"
     "abcdef"
     "A"s,
     "_2x180A"},
    {"NineDotImageTakesTwoBytesAColumn",
     "\x1b^\x00\x02\x00"
     "abcd"
     "A"s,
     "_2x60A"},
    {"EmptyImage", std::string("\x1bK\0\0A", 5), "_0x60A"},
    {"SizedCodeSkipsItsLength",
     "\x1b(C\x02\x00\x10\x20"
     "A"s,
     "A"},
    {"ResetIsACode", "\x1b@A", Code(EscpCommand::Reset) + "A"},
};

INSTANTIATE_TEST_SUITE_P(Streams, EscpReaderCases, ::testing::ValuesIn(kCases),
                         [](const auto& each) { return std::string(each.param.name); });

// The cuts fall after the ESC and between the two bytes of the column count, so the reader has to
// remember the code, the half-read count and then the data still due.
TEST(EscpReader, ACodeMaySpanPiecesOfTheStream) {
  EscpReader reader;
  EXPECT_EQ(Read("A\x1b", reader), "A");
  EXPECT_TRUE(reader.InCode());
  EXPECT_EQ(Read("K\x02", reader), "");
  EXPECT_EQ(Read("\x00xy"s, reader), "_2x60");
}

TEST(EscpReader, ResetForgetsACodeCutShort) {
  EscpReader reader;
  // The image announces five data bytes and only two arrive. No blank is reported, as that comes
  // only with the last data byte.
  EXPECT_EQ(Read("A\x1bK\x05\x00xx"s, reader), "A");
  reader.Reset();
  EXPECT_FALSE(reader.InCode());
  // Without the Reset these three letters would be taken as the missing image data and would not
  // appear.
  EXPECT_EQ(Read("xyz", reader), "xyz");
}

TEST(EscpReader, EscapeLastInTheStreamDrawsNothing) {
  EscpReader reader;
  EXPECT_EQ(Read("A\x1b", reader), "A");
  reader.Reset();
  // B after ESC begins a vertical tab list, so if the ESC were still remembered the letter would
  // be swallowed.
  EXPECT_EQ(Read("B", reader), "B");
}

}  // namespace
}  // namespace quendravil::host
