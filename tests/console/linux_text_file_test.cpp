// Files made on Linux through TextFiles over real files: lines that end at LF, CR LF
// or CR; UTF-8 read as code page 437 through the host's iconv table, with a character
// split between two read blocks; a file that is not valid UTF-8 read as its bytes;
// NUL and 1Ah as for every file; the notes the end tells; and the DOS rule's own
// hints for Linux files.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "console/text_file.h"
#include "console/utf8_text.h"
#include "host/drives/dos_drives.h"
#include "host/drives/iconv_code_page.h"
#include "support/temp_dir.h"

namespace quendravil::console {
namespace {

using testing::TempDir;

constexpr std::size_t kBlock = TextFiles::kDiskBlockBytes;
const std::string kNul(1, '\0');

class LinuxTextTest : public ::testing::Test {
 protected:
  struct Read {
    std::vector<std::string> lines;
    std::size_t unmapped = 0;
  };

  // Every line of the file read by the Linux rule, and the characters it printed as '?'.
  Read ReadAll(const std::string& bytes, const TextRule& rule = kLinuxTextFile) {
    dir_.Write("notes.txt", bytes);
    files_.OpenForInput("notes.txt", 1, rule);
    Read read;
    while (!files_.AtEnd(1)) read.lines.push_back(files_.ReadLine(1));
    const std::size_t notes_before = files_.Notes().size();
    files_.CloseFile(1);
    if (files_.Notes().size() > notes_before) read.unmapped = files_.Notes().back().unmapped;
    return read;
  }

  TempDir dir_;
  host::DosDrives drives_{dir_.Path(), dir_.Path()};
  host::IconvCodePage code_page_;
  TextFiles files_{drives_, &code_page_};
};

struct LinuxCase {
  const char* label;
  std::string bytes;
  std::vector<std::string> lines;
  std::size_t unmapped = 0;
};
void PrintTo(const LinuxCase& c, std::ostream* out) { *out << c.label; }

class LinuxLines : public LinuxTextTest, public ::testing::WithParamInterface<LinuxCase> {};

TEST_P(LinuxLines, GivesTheLinesInCodePage437) {
  const Read read = ReadAll(GetParam().bytes);
  EXPECT_EQ(read.lines, GetParam().lines);
  EXPECT_EQ(read.unmapped, GetParam().unmapped);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, LinuxLines,
    ::testing::Values(
        LinuxCase{"LfEndsALine", "A\nB\n", {"A", "B"}}, LinuxCase{"CrLfEndsALine", "A\r\nB\r\n", {"A", "B"}},
        LinuxCase{"LoneCrEndsALine", "A\rB", {"A", "B"}},
        LinuxCase{"AllThreeMixed", "A\nB\r\nC\rD\n", {"A", "B", "C", "D"}},
        LinuxCase{"LfCrIsTwoLineEnds", "A\n\rB\n", {"A", "", "B"}},
        LinuxCase{"EmptyLinesStay", "A\n\n\r\n\rB", {"A", "", "", "", "B"}},
        LinuxCase{"LastLineWithoutALineEnd", "A\nB", {"A", "B"}}, LinuxCase{"NulIsDropped", "A" + kNul + "B\n", {"AB"}},
        LinuxCase{"EndMarkEndsTheData",
                  "A\n\x1A"
                  "B\n",
                  {"A"}},
        LinuxCase{"ControlBytesOfTheFileStay", "A\tB\x0C\x1B[1m\n", {"A\tB\x0C\x1B[1m"}},
        LinuxCase{"Utf8ToItsGlyphs", "Caf\xC3\xA9 \xC3\xBC \xE2\x94\x80\n", {"Caf\x82 \x81 \xC4"}},
        LinuxCase{"Utf8Transliterated",
                  "\xE2\x80\x94 \xE2\x82\xAC \xE2\x86\x92 \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x98s\xE2\x80\x99\n",
                  {"-- EUR -> \"q\" 's'"}},
        LinuxCase{"NoFormEvenByTransliterationIsCountedPerCharacter",
                  "\xE6\xBC\xA2\xE5\xAD\x97 \xE2\x9C\x93 \xE2\x80\x94\n",
                  {"?? ? --"},
                  3},
        // U+0085 is a control of its own; it never takes the place of one of the PC's.
        LinuxCase{"NothingMapsIntoTheControlCodes",
                  "a\xC2\x85"
                  "b\xC2\x9A"
                  "c\n",
                  {"a?b?c"},
                  2},
        LinuxCase{"ByteOrderMarkVanishes", "\xEF\xBB\xBFTitle\n", {"Title"}},
        LinuxCase{"InvalidSequenceReadsAsBytes", "Caf\xC3\xA9 \xFF\n", {"Caf\xC3\xA9 \xFF"}},
        LinuxCase{"Latin1ReadsAsBytes", "Caf\xE9\n", {"Caf\xE9"}},
        LinuxCase{"SurrogateReadsAsBytes", "\xED\xA0\x80x\n", {"\xED\xA0\x80x"}},
        LinuxCase{"OverlongReadsAsBytes", "\xC0\xAF\n", {"\xC0\xAF"}},
        LinuxCase{"SequenceCutByTheEndReadsAsBytes", "\xC3\xA9\xE2\x94", {"\xC3\xA9\xE2\x94"}},
        // What follows the end mark is never read, so it decides nothing.
        LinuxCase{"InvalidAfterTheEndMarkIsNotLookedAt", "\xC3\xA9\n\x1A\xFF", {"\x82"}},
        LinuxCase{"NoFormAfterTheEndMarkIsNotCounted", "\xC3\xA9\n\x1A\xE2\x9C\x93", {"\x82"}},
        LinuxCase{"EmptyFile", "", {}}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// Lines of x with LF ends up to `count` bytes; the last line is cut where the count
// ends, without its line end.
std::string LfFiller(std::size_t count, std::vector<std::string>& lines) {
  std::string bytes;
  const std::string line(99, 'x');
  while (bytes.size() + 100 <= count) {
    bytes += line + "\n";
    lines.push_back(line);
  }
  const std::string last(count - bytes.size(), 'x');
  bytes += last;
  lines.push_back(last);
  return bytes;
}

// A character split between the 64 KB blocks, after each of its bytes but the last.
TEST_F(LinuxTextTest, CharacterSplitBetweenTwoBlocksIsCompletedFromTheSecond) {
  for (std::size_t before_the_boundary = 1; before_the_boundary <= 3; ++before_the_boundary) {
    SCOPED_TRACE(before_the_boundary);
    std::vector<std::string> lines;
    const std::string bytes = LfFiller(kBlock - before_the_boundary, lines);
    // U+1D11E has no form (4 bytes); U+2500 is C4h (3); U+00E9 is 82h (2).
    const std::string character = before_the_boundary == 3   ? "\xF0\x9D\x84\x9E"
                                  : before_the_boundary == 2 ? "\xE2\x94\x80"
                                                             : "\xC3\xA9";
    const std::string form = before_the_boundary == 3 ? "?" : before_the_boundary == 2 ? "\xC4" : "\x82";
    lines.back() += form + "end";
    lines.push_back("tail");
    const Read read = ReadAll(bytes + character + "end\r\ntail\n");
    EXPECT_EQ(read.lines, lines);
    EXPECT_EQ(read.unmapped, before_the_boundary == 3 ? 1u : 0u);
  }
}

TEST_F(LinuxTextTest, CrAtTheEndOfABlockTakesTheLfOfTheNext) {
  std::vector<std::string> lines;
  const std::string bytes = LfFiller(kBlock - 1, lines);
  lines.push_back("\x82");
  EXPECT_EQ(ReadAll(bytes + "\r\n\xC3\xA9\n").lines, lines);
}

// An invalid byte anywhere, even blocks after the first character beyond ASCII,
// makes the whole file read as its bytes.
TEST_F(LinuxTextTest, InvalidByteInALaterBlockReadsTheWholeFileAsBytes) {
  std::vector<std::string> lines;
  const std::string bytes = "\xC3\xA9\n" + LfFiller(3 * kBlock, lines) + "\n\xFF\n";
  lines.insert(lines.begin(), "\xC3\xA9");
  lines.push_back("\xFF");
  EXPECT_EQ(ReadAll(bytes).lines, lines);
}

TEST_F(LinuxTextTest, LineLimitCountsTheCodePage437Bytes) {
  // 16,383 two-byte characters are 32,766 bytes of code page 437 after all.
  std::string longest;
  for (std::size_t i = 0; i < TextFiles::kMaxLineBytes; ++i) longest += "\xC3\xA9";
  EXPECT_EQ(ReadAll(longest + "\n").lines, std::vector<std::string>{std::string(TextFiles::kMaxLineBytes, '\x82')});

  dir_.Write("long.txt", std::string(TextFiles::kMaxLineBytes + 1, 'L') + "\n");
  files_.OpenForInput("long.txt", 2, kLinuxTextFile);
  try {
    files_.ReadLine(2);
    ADD_FAILURE() << "a line of 32,767 bytes was read";
  } catch (const RunTimeError& failure) {
    EXPECT_EQ(failure.Number(), error::kIllegalFunctionCall);
    EXPECT_NE(failure.Cause().find("long.txt\": a line is longer than 32,766 bytes"), std::string::npos)
        << failure.Cause();
  }
  files_.CloseFile(2);
}

// A control file made on Linux keeps its bytes: its lines are names to open.
TEST_F(LinuxTextTest, ControlFileKeepsTheBytesOfItsNames) {
  EXPECT_EQ(ReadAll("Caf\xC3\xA9.txt\nb.txt\n", kLinuxControlFile).lines,
            (std::vector<std::string>{"Caf\xC3\xA9.txt", "b.txt"}));
  EXPECT_EQ(files_.ShownName("Caf\xC3\xA9 \xE2\x80\x94 \xE6\xBC\xA2.txt"), "Caf\x82 -- ?.txt");
  EXPECT_EQ(files_.ShownName("Caf\xE9.txt"), "Caf\xE9.txt");
}

TEST_F(LinuxTextTest, FifoIsDecidedByItsFirstBlock) {
  const auto fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The first block is UTF-8; a stray byte after it is one more '?'.
  std::vector<std::string> lines;
  std::string bytes = "\xC3\xA9\n" + LfFiller(kBlock, lines) + "\n\xFF\n";
  lines.insert(lines.begin(), "\x82");
  lines.push_back("?");
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    for (std::size_t at = 0; fd >= 0 && at < bytes.size();) {
      const ssize_t wrote = ::write(fd, bytes.data() + at, std::min<std::size_t>(4096, bytes.size() - at));
      if (wrote <= 0) break;
      at += static_cast<std::size_t>(wrote);
    }
    if (fd >= 0) ::close(fd);
  });
  files_.OpenForInput("pipe", 1, kLinuxTextFile);
  std::vector<std::string> read;
  while (!files_.AtEnd(1)) read.push_back(files_.ReadLine(1));
  files_.CloseFile(1);
  writer.join();
  EXPECT_EQ(read, lines);
  ASSERT_FALSE(files_.Notes().empty());
  EXPECT_EQ(files_.Notes().back(), (FileNote{"pipe", false, 1}));
}

// The notes the end tells: the files printed, each with what it could not show.
TEST_F(LinuxTextTest, NotesNameEachPrintedFileThatCouldNotPrintAsItStands) {
  dir_.Write("lf.txt", "one\ntwo\n");
  dir_.Write("crlf.txt", "one\r\ntwo\r\n");
  // CR line ends with an LF inside a line: the LF is a byte of the line, as meant.
  dir_.Write("inner.txt", "one\ntwo\r\nthree\r\n");
  dir_.Write("marks.txt", "\xE2\x9C\x93 \xE2\x9C\x93\n");
  const auto read_whole = [&](const char* name, const TextRule& rule) {
    files_.OpenForInput(name, 2, rule);
    while (!files_.AtEnd(2)) files_.ReadLine(2);
    files_.CloseFile(2);
  };
  read_whole("lf.txt", kDosControlFile);  // a control file is not printed
  read_whole("lf.txt", kDosListedFile);
  read_whole("crlf.txt", kDosListedFile);
  read_whole("inner.txt", kDosListedFile);
  read_whole("lf.txt", kLinuxTextFile);
  read_whole("marks.txt", kLinuxTextFile);
  EXPECT_EQ(files_.Notes(), (std::vector<FileNote>{{"lf.txt", true, 0}, {"marks.txt", false, 2}}));
}

// A control file whose lines end in LF gives its names as one; the refusal says why.
TEST_F(LinuxTextTest, DosNameHoldingLineFeedsNamesTheLinuxRule) {
  try {
    files_.OpenForInput("a.txt\nchapter11.txt\n", 2, kDosListedFile);
    ADD_FAILURE() << "a name with line feeds opened";
  } catch (const RunTimeError& failure) {
    EXPECT_EQ(failure.Number(), error::kBadFileName);
    for (const std::string_view words : {"end in LF", "--linux-files"}) {
      EXPECT_NE(failure.Cause().find(words), std::string::npos) << failure.Cause();
    }
  }
}

// The transcoder on its own, the same text cut into two pieces at every place.
TEST(Utf8ToCp437Test, EveryCutBetweenPiecesGivesTheSameText) {
  host::IconvCodePage table;
  const std::string text =
      "a\xC3\xA9\xE2\x94\x80\xF0\x9D\x84\x9E\xE2\x82\xAC\xC3"
      "b\xFF"
      "c";
  const std::string expected = "a\x82\xC4?EUR?b?c";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    Utf8ToCp437 transcoder(table);
    std::vector<std::uint8_t> out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    transcoder.Take({bytes, cut}, out);
    transcoder.Take({bytes + cut, text.size() - cut}, out);
    transcoder.Finish(out);
    EXPECT_EQ(std::string(out.begin(), out.end()), expected);
    EXPECT_EQ(transcoder.Unmapped(), 3u);
  }
}

}  // namespace
}  // namespace quendravil::console
