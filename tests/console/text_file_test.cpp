// TextFiles over real files: each case writes its bytes to a file in a temp
// directory, which is drive C: and its current directory, and reads the lines back
// the way the job list does (AtEnd before every ReadLine).

#include "console/text_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/drives/dos_drives.h"
#include "support/case_names.h"
#include "support/temp_dir.h"

namespace quendravil::console {
namespace {

using testing::TempDir;

// The error number that an action raises; 0 when it raises none.
template <class Action>
int ErrorOf(Action&& action) {
  // Only RunTimeError is turned into a number. Another exception passes through and fails the
  // test, so 0 means that the action ran to its end.
  try {
    action();
  } catch (const RunTimeError& failure) {
    return failure.Number();
  }
  return 0;
}

// The RunTimeError that an action raises.
template <class Action>
RunTimeError FailureOf(Action&& action) {
  try {
    action();
  } catch (const RunTimeError& failure) {
    return failure;
  }
  // ADD_FAILURE does not leave the function, so a stand-by error with number 0 is returned and the
  // caller's own expectations still run.
  ADD_FAILURE() << "no RunTimeError was raised";
  return RunTimeError(0);
}

// The members are built in the order they are declared: the drives need the directory's path, and
// the files need the drives. Destruction runs backwards, so files_ goes before the directory that
// holds its files. Keep this order.
class TextFilesTest : public ::testing::Test {
 protected:
  // Every line of the file, read as the job list reads it.
  std::vector<std::string> LinesOf(const std::string& bytes) {
    // Uses file number 1 and closes it again, so one test can call this more than once, but not
    // while it holds number 1 itself. Each call replaces lines.txt.
    dir_.Write("lines.txt", bytes);
    files_.OpenForInput("lines.txt", 1);
    std::vector<std::string> lines;
    while (!files_.AtEnd(1)) lines.push_back(files_.ReadLine(1));
    files_.CloseFile(1);
    return lines;
  }

  TempDir dir_;
  host::DosDrives drives_{dir_.Path(), dir_.Path()};
  TextFiles files_{drives_};
};

struct LineCase {
  // Also the test's name in GoogleTest, so it must be unique and made of letters, digits or
  // underscores.
  const char* label;
  std::string bytes;
  std::vector<std::string> lines;
};

// GoogleTest finds this overload by the argument's type and prints the label in place of the raw
// bytes, which may hold control codes.
void PrintTo(const LineCase& line_case, std::ostream* out) { *out << line_case.label; }

class LineRulesTest : public TextFilesTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineRulesTest, GivesTheLines) { EXPECT_EQ(LinesOf(GetParam().bytes), GetParam().lines); }

// Skipping takes each line exactly as reading does, and tells an empty one apart.
TEST_P(LineRulesTest, SkipLineTakesTheSameLines) {
  dir_.Write("lines.txt", GetParam().bytes);
  files_.OpenForInput("lines.txt", 1);
  // One entry for each line skipped, true when the line holds something. "A\r\r\nB" gives true,
  // false, true, so a line taken too long or too short shows as a wrong count or a wrong flag.
  std::vector<bool> held;
  while (!files_.AtEnd(1)) held.push_back(files_.SkipLine(1));
  files_.CloseFile(1);
  std::vector<bool> expected;
  for (const std::string& line : GetParam().lines) expected.push_back(!line.empty());
  EXPECT_EQ(held, expected);
}

// Built with an explicit length, because a string made from a literal alone would stop at the NUL
// and lose it.
const std::string kNul(1, '\0');

// The rules behind the cases: a CR ends a line and takes one LF after it; an LF elsewhere is data,
// and so is a CR right after such an LF; 1Ah ends the data; NULs are dropped. In "A\n\r\n" the CR
// follows a data LF, so nothing ends the line and all four bytes stay. Some literals are split
// after \x1A because a following A or B would be read as a further hex digit.
INSTANTIATE_TEST_SUITE_P(
    Bytes, LineRulesTest,
    ::testing::Values(
        LineCase{"CrLfEndsLinesWithNoEmptyLineAfterTheLast", "A\r\nB\r\n", {"A", "B"}},
        LineCase{"EndMarkAfterTheLastCrLf", "A\r\nB\r\n\x1A", {"A", "B"}},
        LineCase{"LastLineWithoutCr", "A\r\nB", {"A", "B"}},
        LineCase{"EndMarkEndsTheDataForGood",
                 "A\x1A"
                 "B\r\n",
                 {"A"}},
        LineCase{"CrCrLfGivesAnEmptyLine", "A\r\r\nB", {"A", "", "B"}}, LineCase{"LoneCrEndsALine", "A\rB", {"A", "B"}},
        LineCase{"LfAloneIsPartOfTheLine", "A\nB\nC\r\n", {"A\nB\nC"}},
        LineCase{"LfOnlyFileIsOneLine", "A\nB\nC\n", {"A\nB\nC\n"}},
        LineCase{"CrAfterAnLfOfTheLineIsPartOfIt", "A\n\rB\r\n", {"A\n\rB"}},
        LineCase{"LfCrLfStaysInTheLine", "A\n\r\n", {"A\n\r\n"}},
        LineCase{"CrLfLfGivesALastLineOfOneLf", "A\r\n\n", {"A", "\n"}},
        LineCase{"NulIsDropped", "A" + kNul + "B\r\n", {"AB"}}, LineCase{"LoneNulGivesAnEmptyLine", kNul, {""}},
        LineCase{"ControlAndHighBytesStay", "A\tB\x0C\x1B\x80\xFF\r\n", {"A\tB\x0C\x1B\x80\xFF"}},
        LineCase{"LineOf300Bytes", std::string(300, 'x') + "\r\n", {std::string(300, 'x')}},
        // The line end is searched for sixteen bytes at a time: ends and other codes
        // below 20h past the first blocks, and codes that end no line before them.
        LineCase{"ControlsFarIntoALineStay",
                 std::string(20, 'x') + "\t" + std::string(20, 'y') + "\x01\x1F" + std::string(10, 'z') + "\r\n",
                 {std::string(20, 'x') + "\t" + std::string(20, 'y') + "\x01\x1F" + std::string(10, 'z')}},
        LineCase{"NulAndCrFarIntoALine",
                 std::string(19, 'a') + kNul + std::string(17, 'b') + "\r" + std::string(33, 'c') + "\r\n",
                 {std::string(19, 'a') + std::string(17, 'b'), std::string(33, 'c')}},
        LineCase{"LfFarIntoALineStays",
                 std::string(17, 'a') + "\n" + std::string(16, 'b') + "\r\n",
                 {std::string(17, 'a') + "\n" + std::string(16, 'b')}},
        LineCase{"EndMarkFarIntoALine", std::string(35, 'a') + "\x1A" + "B\r\n", {std::string(35, 'a')}},
        LineCase{"EmptyFile", "", {}},
        LineCase{"EndMarkFirst",
                 "\x1A"
                 "A\r\n",
                 {}},
        LineCase{"OnlyCrLfIsOneEmptyLine", "\r\n", {""}}, LineCase{"CrAtTheEndOfTheData", "A\r", {"A"}},
        LineCase{"EndMarkRightAfterACr", "A\r\x1A\nB", {"A"}}, LineCase{"EndMarkInsideALine", "AB\x1A\r\n", {"AB"}}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// Bytes of `count` short lines of x, the last one cut off where the count ends,
// with the lines they give so far.
struct Filler {
  std::string bytes;
  // Complete lines only. The unfinished one is kept apart in last, so that each test can decide
  // how it goes on and then add it here.
  std::vector<std::string> lines;
  std::string last;  // the line under way when the bytes end
};

// Each full line is 98 bytes and CR LF, 100 in all. A count of 1023 gives ten lines and a last of
// 23 bytes, so bytes is exactly count long and the test knows the offset of what it appends.
Filler FillerOf(std::size_t count) {
  Filler filler;
  const std::string line(98, 'x');
  while (filler.bytes.size() + 100 <= count) {
    filler.bytes += line + "\r\n";
    filler.lines.push_back(line);
  }
  filler.last.assign(count - filler.bytes.size(), 'x');
  filler.bytes += filler.last;
  return filler;
}

constexpr std::size_t kBlock = TextFiles::kDiskBlockBytes;

// The CR lands at offset kBlock - 1 and its LF at kBlock. If the CR were forgotten between blocks,
// the LF would become the start of "tail".
TEST_F(TextFilesTest, CrAtTheEndOfABlockTakesTheLfAtTheStartOfTheNext) {
  auto filler = FillerOf(kBlock - 1);
  filler.lines.push_back(filler.last);
  filler.lines.push_back("tail");
  EXPECT_EQ(LinesOf(filler.bytes + "\r\ntail\r\n"), filler.lines);
}

// Here the LF is the last byte of the block. The reader has to remember it into the next block, or
// it would take the CR there for a line end.
TEST_F(TextFilesTest, LfAtTheEndOfABlockKeepsTheCrAtTheStartOfTheNext) {
  auto filler = FillerOf(kBlock - 1);
  filler.lines.push_back(filler.last + "\n\rtail");
  EXPECT_EQ(LinesOf(filler.bytes + "\n\rtail\r\n"), filler.lines);
}

// Ten bytes of the y run fall before the block's end and the rest after it. The joined line must
// stay within kMaxLineBytes, or ReadLine would raise.
TEST_F(TextFilesTest, LineRunsOnAcrossBlocks) {
  auto filler = FillerOf(kBlock - 10);
  filler.lines.push_back(filler.last + std::string(kBlock / 4, 'y'));
  filler.lines.push_back("tail");
  EXPECT_EQ(LinesOf(filler.bytes + std::string(kBlock / 4, 'y') + "\r\ntail"), filler.lines);
}

// The mark is the first byte of the second block. The expected unfinished line exists only if last
// is not empty, so kBlock must not be a multiple of 100.
TEST_F(TextFilesTest, EndMarkAtTheStartOfABlockEndsTheData) {
  auto filler = FillerOf(kBlock);
  filler.lines.push_back(filler.last);
  EXPECT_EQ(LinesOf(filler.bytes + "\x1Anever\r\n"), filler.lines);
}

TEST_F(TextFilesTest, ManyBlocksOfLinesComeBackWhole) {
  std::string bytes;
  std::vector<std::string> lines;
  for (int i = 0; bytes.size() < 5 * kBlock; ++i) {
    // The running number makes each line unique, so a lost, doubled or swapped line shows. The
    // changing count of dots moves the line ends, so block borders cut the lines at different
    // places.
    lines.push_back("line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), '.'));
    bytes += lines.back() + "\r\n";
  }
  EXPECT_EQ(LinesOf(bytes), lines);
}

// The limit itself is allowed, both with a line end after it and when the data just stops.
TEST_F(TextFilesTest, LongestLineIsRead) {
  const std::string longest(TextFiles::kMaxLineBytes, 'L');
  EXPECT_EQ(LinesOf(longest + "\r\nnext\r\n"), (std::vector<std::string>{longest, "next"}));
  EXPECT_EQ(LinesOf(longest), std::vector<std::string>{longest});
}

TEST_F(TextFilesTest, LineOneByteLongerRaises5) {
  dir_.Write("long.txt", std::string(TextFiles::kMaxLineBytes + 1, 'L') + "\r\n");
  files_.OpenForInput("long.txt", 1);
  // AtEnd must pass here: the length is refused by ReadLine, not by the look ahead.
  ASSERT_FALSE(files_.AtEnd(1));
  EXPECT_EQ(ErrorOf([&] { files_.ReadLine(1); }), error::kIllegalFunctionCall);
}

// Lines that end with LF alone run together into one: the error says which file and
// how to convert it.
TEST_F(TextFilesTest, SkipLinePassesALineOfAnyLength) {
  dir_.Write("long.txt", std::string(3 * kBlock, 'x') + "\r\nnext\r\n");
  files_.OpenForInput("long.txt", 1);
  EXPECT_TRUE(files_.SkipLine(1));
  // Reading "next" whole shows that the skip stopped right after the long line's CR LF.
  EXPECT_EQ(files_.ReadLine(1), "next");
  EXPECT_TRUE(files_.AtEnd(1));
  // At the end SkipLine raises instead of returning false, since false already stands for an empty
  // line.
  EXPECT_EQ(ErrorOf([&] { files_.SkipLine(1); }), 62);
}

TEST_F(TextFilesTest, LineTooLongNamesTheFileAndTheLineEnds) {
  std::string linux_lines;
  while (linux_lines.size() <= TextFiles::kMaxLineBytes) linux_lines += "a line with a Linux line end\n";
  // Even this closing CR LF ends no line, because its CR follows an LF and so counts as data.
  dir_.Write("linux.txt", linux_lines + "\r\n");
  files_.OpenForInput("linux.txt", 1);
  const auto failure = FailureOf([&] { files_.ReadLine(1); });
  EXPECT_EQ(failure.Number(), error::kIllegalFunctionCall);
  // The name is expected in upper case though the file was opened in lower case. The limit is
  // spelled out as text, so a change of kMaxLineBytes has to be made here too.
  for (const std::string_view words : {"LINUX.TXT\"", "32,766 bytes", "lines end at CR", "unix2dos"}) {
    EXPECT_NE(failure.Cause().find(words), std::string::npos) << failure.Cause();
  }
}

TEST_F(TextFilesTest, DroppedNulsDoNotCountTowardsTheLongestLine) {
  std::string bytes;
  // The data is twice kMaxLineBytes long, but half of it is dropped. The last NUL comes when the
  // line is already full, and must neither raise nor start another line.
  for (std::size_t i = 0; i < TextFiles::kMaxLineBytes; ++i) bytes += std::string("L") + kNul;
  EXPECT_EQ(LinesOf(bytes), std::vector<std::string>{std::string(TextFiles::kMaxLineBytes, 'L')});
}

TEST_F(TextFilesTest, ReadLineAtTheEndRaises62) {
  dir_.Write("one.txt", "A\r\n");
  files_.OpenForInput("one.txt", 1);
  EXPECT_EQ(files_.ReadLine(1), "A");
  EXPECT_TRUE(files_.AtEnd(1));
  EXPECT_EQ(ErrorOf([&] { files_.ReadLine(1); }), error::kInputPastEndOfFile);
  dir_.Write("empty.txt", "");
  files_.OpenForInput("empty.txt", 2);
  // No AtEnd comes before this call, so ReadLine has to find the end of an empty file by itself.
  EXPECT_EQ(ErrorOf([&] { files_.ReadLine(2); }), error::kInputPastEndOfFile);
}

// AtEnd may have to read ahead to answer, so what it reads must be kept for the next ReadLine,
// however often it is asked.
TEST_F(TextFilesTest, AtEndConsumesNothing) {
  dir_.Write("ab.txt", "A\rB");
  files_.OpenForInput("ab.txt", 1);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(files_.AtEnd(1));
  EXPECT_EQ(files_.ReadLine(1), "A");
  EXPECT_FALSE(files_.AtEnd(1));
  EXPECT_EQ(files_.ReadLine(1), "B");
  EXPECT_TRUE(files_.AtEnd(1));
}

TEST_F(TextFilesTest, EmptyNameRaises52BeforeAnythingElse) {
  dir_.Write("a.txt", "A");
  files_.OpenForInput("a.txt", 1);
  // Number 1 is in use, so checking the number before the name would give kFileAlreadyOpen here.
  EXPECT_EQ(ErrorOf([&] { files_.OpenForInput("", 1); }), error::kBadFileNameOrNumber);
  EXPECT_EQ(ErrorOf([&] { files_.OpenForInput("", 300); }), error::kBadFileNameOrNumber);
}

TEST_F(TextFilesTest, NumberInUseRaises55) {
  dir_.Write("a.txt", "A");
  files_.OpenForInput("a.txt", 1);
  EXPECT_EQ(ErrorOf([&] { files_.OpenForInput("a.txt", 1); }), error::kFileAlreadyOpen);
  // The number is checked for devices as well as for files.
  EXPECT_EQ(ErrorOf([&] { files_.OpenForInput("KYBD:", 1); }), error::kFileAlreadyOpen);
  EXPECT_EQ(files_.ReadLine(1), "A") << "the open file stays as it was";
}

TEST_F(TextFilesTest, NumbersOneTo255AreFileNumbers) {
  dir_.Write("a.txt", "A");
  files_.OpenForInput("a.txt", 1);
  // The same file can be open under two numbers at once; 1 and 255 are the ends of the range.
  files_.OpenForInput("a.txt", 255);
  EXPECT_EQ(files_.ReadLine(255), "A");
  for (const int number : {0, -1, 256, 1000}) {
    EXPECT_EQ(ErrorOf([&] { files_.OpenForInput("a.txt", number); }), error::kBadFileNameOrNumber) << number;
    EXPECT_EQ(ErrorOf([&] { files_.AtEnd(number); }), error::kBadFileNameOrNumber) << number;
    // Closing is lenient where opening and reading are not: a number out of range is passed over
    // without an error.
    EXPECT_EQ(ErrorOf([&] { files_.CloseFile(number); }), 0) << number;
  }
}

TEST_F(TextFilesTest, NumberNotOpenRaises52ForReadingAndNothingForClosing) {
  EXPECT_EQ(ErrorOf([&] { files_.AtEnd(2); }), error::kBadFileNameOrNumber);
  EXPECT_EQ(ErrorOf([&] { files_.ReadLine(2); }), error::kBadFileNameOrNumber);
  EXPECT_EQ(ErrorOf([&] { files_.CloseFile(2); }), 0);
}

TEST_F(TextFilesTest, CloseFreesTheNumber) {
  dir_.Write("a.txt", "A");
  dir_.Write("b.txt", "B");
  files_.OpenForInput("a.txt", 1);
  files_.CloseFile(1);
  EXPECT_EQ(ErrorOf([&] { files_.AtEnd(1); }), error::kBadFileNameOrNumber);
  files_.OpenForInput("b.txt", 1);
  // The "A" of the first file was never read, so this also shows that nothing of it is left over
  // under the reused number.
  EXPECT_EQ(files_.ReadLine(1), "B");
}

TEST_F(TextFilesTest, CloseAllClosesEveryFile) {
  dir_.Write("a.txt", "A");
  files_.OpenForInput("a.txt", 1);
  files_.OpenForInput("a.txt", 2);
  files_.OpenForInput("KYBD:", 3);
  files_.CloseAll();
  for (const int number : {1, 2, 3}) EXPECT_EQ(ErrorOf([&] { files_.AtEnd(number); }), error::kBadFileNameOrNumber);
  // Opening again must not raise: an exception here would fail the test, so the number is really
  // free.
  files_.OpenForInput("a.txt", 1);
}

struct DeviceWordCase {
  const char* name;
  int open_error;
};

void PrintTo(const DeviceWordCase& device_case, std::ostream* out) { *out << device_case.name; }

class DeviceWordTest : public TextFilesTest, public ::testing::WithParamInterface<DeviceWordCase> {};

// The refusal comes from the open itself, not from the first read.
TEST_P(DeviceWordTest, CannotBeRead) {
  EXPECT_EQ(ErrorOf([&] { files_.OpenForInput(GetParam().name, 1); }), GetParam().open_error);
}

// The mixed case of the names shows that case does not matter. SCRN, CONS and LPT words give
// kBadFileMode, PIPE and COM words kDeviceUnavailable, and an unknown word with a colon
// kBadFileName. Colons and commas are not allowed in GoogleTest names, so the names go through
// CaseName with their index.
INSTANTIATE_TEST_SUITE_P(
    Names, DeviceWordTest,
    ::testing::Values(DeviceWordCase{"SCRN:", error::kBadFileMode}, DeviceWordCase{"cons:", error::kBadFileMode},
                      DeviceWordCase{"LPT1:", error::kBadFileMode}, DeviceWordCase{"lpt2:", error::kBadFileMode},
                      DeviceWordCase{"LPT3:", error::kBadFileMode}, DeviceWordCase{"PIPE:", error::kDeviceUnavailable},
                      DeviceWordCase{"COM1:9600,N,8,1", error::kDeviceUnavailable},
                      DeviceWordCase{"COM2:", error::kDeviceUnavailable}, DeviceWordCase{"ABCD:", error::kBadFileName}),
    [](const auto& case_info) { return quendravil::testing::CaseName(case_info.index, case_info.param.name); });

// Unlike the device words above, the keyboard opens and takes up a number; the refusal waits until
// it is read. The close at the end must not raise.
TEST_F(TextFilesTest, KeyboardOpensButAtEndOnItRaises5) {
  files_.OpenForInput("kybd:", 1);
  EXPECT_EQ(ErrorOf([&] { files_.AtEnd(1); }), error::kIllegalFunctionCall);
  EXPECT_EQ(ErrorOf([&] { files_.ReadLine(1); }), error::kIllegalFunctionCall);
  files_.CloseFile(1);
}

// The place of a device's refusal is the caller's: each call below stands on the
// line of the Where taken beside it.
TEST_F(TextFilesTest, RefusalOfTheSystemNamesTheCallersPlace) {
  // clang-format off
  const Where here = Where::current(); const auto failure = FailureOf([&] { files_.OpenForInput("missing.txt", 1); });
  // clang-format on
  EXPECT_EQ(failure.Number(), error::kFileNotFound);
  // The place must be that of the OpenForInput call inside the lambda, not of the call to action()
  // in FailureOf.
  EXPECT_EQ(failure.CalledFrom().line(), here.line());
}

// /proc/self/mem opens, but reading its first bytes (an unmapped address) is refused
// with EIO: the refusal surfaces in AtEnd, which reads ahead.
TEST(TextFilesReadRefusal, SurfacesInAtEndWithTheCallersPlace) {
  host::DosDrives drives;
  TextFiles files(drives);
  // Stands outside FailureOf because it must succeed: an error here would end the test before
  // AtEnd is tried. The path relies on default drives whose C: reaches the system's root, and on
  // upper-case names finding lower-case ones.
  files.OpenForInput("C:\\PROC\\SELF\\MEM", 1);
  // clang-format off
  const Where here = Where::current(); const auto failure = FailureOf([&] { files.AtEnd(1); });
  // clang-format on
  EXPECT_EQ(failure.Number(), error::kDeviceIoError);
  EXPECT_EQ(failure.CalledFrom().line(), here.line());
}

}  // namespace
}  // namespace quendravil::console
