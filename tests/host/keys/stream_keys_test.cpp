// Redirected standard input as the host's keys: byte by byte, from files and
// pipes, with the wait point called while a slow stream has nothing yet.

#include "host/keys/stream_keys.h"

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "console/keyboard.h"
#include "console/program_end.h"
#include "console/text_screen.h"
#include "support/key_pipe.h"
#include "support/temp_dir.h"

namespace quendravil::host {
namespace {

using console::Keystroke;
using quendravil::testing::KeyPipe;
using quendravil::testing::WriteAll;
using namespace std::string_literals;

// Reads real files and pipes through StreamKeys, where each byte becomes a character keystroke and
// the end of the stream is nullopt. RecordingWaits is called from inside ReadStreamByte while the
// stream is empty, so a test can supply a byte, post a break or throw in the middle of a wait
// without a second thread. The last test puts the console's Keyboard on top of the same stream.
constexpr Keystroke Char(std::uint8_t code) { return Keystroke::Character(code); }

// The count goes up before the hook runs, so `during` gets 1 on the first call. Hooks are
// optional: calling an empty std::function would throw.
struct RecordingWaits final : console::WaitPoint {
  std::function<void()> before;
  std::function<void(int)> during;
  int before_count = 0;
  int during_count = 0;
  void BeforeWait() override {
    ++before_count;
    if (before) before();
  }
  void WhileWaiting() override {
    ++during_count;
    if (during) during(during_count);
  }
};

TEST(StreamKeysTest, FileGivesItsBytesThenItsEnd) {
  testing::TempDir dir;
  // The suffix keeps the NUL, so the file holds four bytes: 97, 13, 0 and 255.
  const int fd = open(dir.Write("keys", "a\r\0\xff"s).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    StreamKeys keys(fd);
    EXPECT_FALSE(keys.IsConsole());
    EXPECT_EQ(keys.ReadStreamByte(), Char('a'));
    EXPECT_EQ(keys.ReadStreamByte(), Char(13));
    EXPECT_EQ(keys.ReadStreamByte(), Char(0));
    // Byte 0xff is a character like the others and must not be mistaken for the end.
    EXPECT_EQ(keys.ReadStreamByte(), Char(255));
    EXPECT_EQ(keys.ReadStreamByte(), std::nullopt);
    // The end is lasting: asking again gives nullopt again.
    EXPECT_EQ(keys.ReadStreamByte(), std::nullopt);
  }
  close(fd);
}

TEST(StreamKeysTest, ReadsOneByteAtATimeAndNoMore) {
  KeyPipe pipe;
  WriteAll(pipe.write_fd, "abc");
  StreamKeys keys(pipe.read_fd);
  EXPECT_EQ(keys.ReadStreamByte(), Char('a'));
  // Zero-filled and larger than the two bytes expected, so that `rest` ends in a NUL when made
  // into a string.
  char rest[4] = {};
  EXPECT_EQ(read(pipe.read_fd, rest, sizeof rest), 2);  // still in the stream for others
  EXPECT_EQ(std::string(rest), "bc");
}

TEST(StreamKeysTest, SlowStreamShowsTheScreenOnceThenKeepsTheWaitPointCalled) {
  KeyPipe pipe;
  RecordingWaits waits;
  // The byte is written in the third call, so a count of exactly 3 shows that the wait ends as
  // soon as input is there.
  waits.during = [&](int count) {
    if (count == 3) WriteAll(pipe.write_fd, "z");
  };
  StreamKeys keys(pipe.read_fd, &waits);
  EXPECT_EQ(keys.ReadStreamByte(), Char('z'));
  EXPECT_EQ(waits.before_count, 1);
  EXPECT_EQ(waits.during_count, 3);
}

TEST(StreamKeysTest, ByteAlreadyThereIsNoWait) {
  KeyPipe pipe;
  WriteAll(pipe.write_fd, "z");
  RecordingWaits waits;
  StreamKeys keys(pipe.read_fd, &waits);
  EXPECT_EQ(keys.ReadStreamByte(), Char('z'));
  EXPECT_EQ(waits.before_count, 0);
}

TEST(StreamKeysTest, TerminationDuringTheWaitGetsThrough) {
  struct Terminated {};
  KeyPipe pipe;
  RecordingWaits waits;
  // The exception has to leave through ReadStreamByte itself, so a wait point can end the program
  // from within a read.
  waits.during = [](int) { throw Terminated{}; };
  StreamKeys keys(pipe.read_fd, &waits);
  EXPECT_THROW(keys.ReadStreamByte(), Terminated);
}

TEST(StreamKeysTest, PostedBreakEndsTheWaitAndComesFirst) {
  KeyPipe pipe;
  RecordingWaits waits;
  StreamKeys keys(pipe.read_fd, &waits);
  // Set after `keys` exists because the hook captures it. Break and byte are both pending when the
  // wait goes on: the break is given first, and "n" stays for the next read.
  waits.before = [&] {
    keys.PostCtrlBreak();
    WriteAll(pipe.write_fd, "n");
  };
  EXPECT_EQ(keys.ReadStreamByte(), Keystroke::CtrlBreak());
  EXPECT_EQ(keys.ReadStreamByte(), Char('n'));
}

TEST(StreamKeysTest, ClosedPipeIsTheEnd) {
  KeyPipe pipe;
  WriteAll(pipe.write_fd, "x");
  // A pipe still delivers what was written before its write end closed, so "x" comes before the
  // end.
  pipe.CloseWriteEnd();
  StreamKeys keys(pipe.read_fd);
  EXPECT_EQ(keys.ReadStreamByte(), Char('x'));
  EXPECT_EQ(keys.ReadStreamByte(), std::nullopt);
}

TEST(StreamKeysTest, KeyboardEntryFromAFileThenTheEndOfTheProgram) {
  testing::TempDir dir;
  const int fd = open(dir.Write("keys", "  c:\\list.txt\r\nY").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    StreamKeys keys(fd);
    console::NoDisplay display;
    console::TextScreen screen(display);
    console::NoWaitPoint waits;
    console::Keyboard keyboard(keys, screen, waits);
    // The entry drops the two leading blanks and ends at the "\r". The "\n" behind it stays in the
    // stream and is the next key polled, then "Y"; the poll after that meets the end of the file
    // and throws.
    EXPECT_EQ(keyboard.EnterLine("", true, true), "c:\\list.txt");
    EXPECT_EQ(keyboard.PollKey(), "\n");
    EXPECT_EQ(keyboard.PollKey(), "Y");
    EXPECT_THROW(keyboard.PollKey(), console::EndOfProgram);
  }
  close(fd);
}

}  // namespace
}  // namespace quendravil::host
