// LPT1 on the host's own things: files, FIFOs, /dev/full, a pty standing in for a
// tty printer, commands through /bin/sh, and the driver status table behind its seam.

#include "host/printer/device_printer.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/printer/lpt1.h"
#include "host/printer/pipe_printer.h"
#include "host/printer/printer_status.h"
#include "support/broken_pipes.h"
#include "support/device_errors.h"
#include "support/temp_dir.h"
#include "support/wait_hooks.h"

namespace quendravil::host {
namespace {

// The program ignores SIGPIPE; so does this test program (support/broken_pipes.h).
[[maybe_unused]] const auto* const kBrokenPipes = ::testing::AddGlobalTestEnvironment(new testing::BrokenPipesIgnored);

using quendravil::testing::ReadAll;
using quendravil::testing::TempDir;

using quendravil::testing::Bytes;
using quendravil::testing::NumberThrownBy;

// Everything waiting on a non-blocking descriptor.
std::string Drain(int fd) {
  std::string got;
  char buffer[65536];
  // Zero (no writer holds the other end) and a negative result such as EAGAIN both end the loop. A
  // blocking descriptor would hang here as long as its writer stays open, so callers pass one
  // opened with O_NONBLOCK.
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
  return got;
}

// Gives a test a directory of its own through dir_, so that the files and FIFOs it makes do not
// meet those of another test. The pty and command fixtures below derive from it.
class DevicePrinterTest : public ::testing::Test {
 protected:
  // The path comes back even when mkfifo fails, since EXPECT_EQ records the failure without ending
  // the test. A second call with the same name in one test would fail, because mkfifo refuses a
  // name that exists.
  std::filesystem::path MakeFifo(const char* name = "lpt1.fifo") {
    const auto fifo = dir_ / name;
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    return fifo;
  }

  TempDir dir_;
};

// The error has to come from Open and not from MakeLpt1, and Close must be harmless after an Open
// that failed.
TEST_F(DevicePrinterTest, NoneIsNoPrinterFoundAtOpen) {
  auto port = MakeLpt1("none", {});  // choosing opens nothing
  EXPECT_EQ(NumberThrownBy([&] { port->Open(); }), console::error::kDeviceUnavailable);
  port->Close();
}

// A new port is made for each line, so the file is opened twice. Truncating at open would lose
// "kept" the first time and "one" the second.
TEST_F(DevicePrinterTest, RegularFileIsAppendedToAndNeverTruncated) {
  const auto file = dir_.Write("printer.txt", "kept\n");
  for (const char* line : {"one\r\n", "two\r\n"}) {
    auto port = MakeLpt1(file.c_str(), {});
    port->Open();
    port->Write(Bytes(line));
    port->Close();
  }
  EXPECT_EQ(ReadAll(file), "kept\none\r\ntwo\r\n");
}

// Each write lands at the file's end at that moment, also when another writer has
// added to the file since this one opened it (a second program printing to it).
TEST_F(DevicePrinterTest, EachWriteToAFileAppendsAfterWhatOthersWrote) {
  const auto file = dir_.Write("shared.txt", "");
  auto first = MakeLpt1(file.c_str(), {});
  auto second = MakeLpt1(file.c_str(), {});
  // Both ports open while the file is still empty. If they wrote at offsets of their own, b1 would
  // go to offset 0, over a1, and a2 to offset 4, leaving only b1 and a2; the expected text has all
  // three lines in the order of the writes.
  first->Open();
  second->Open();
  first->Write(Bytes("a1\r\n"));
  second->Write(Bytes("b1\r\n"));
  first->Write(Bytes("a2\r\n"));
  first->Close();
  second->Close();
  EXPECT_EQ(ReadAll(file), "a1\r\nb1\r\na2\r\n");
}

TEST_F(DevicePrinterTest, MissingFileIsCreatedWithTheUmasksMode) {
  const auto file = dir_ / "new.txt";
  // The umask belongs to the whole process, so the test sets a known one, whatever the runner had,
  // and puts it back as soon as Open returns. The file therefore has to be made during Open, not
  // at the first write.
  const mode_t old_mask = ::umask(022);
  DevicePrinter port(file.string());
  port.Open();
  ::umask(old_mask);
  port.Write(Bytes("A\r\n"));
  port.Close();
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask 0777 strips the file type bits from st_mode. A file asked for with 0666 under umask
  // 022 ends up as 0644: writable by its owner and readable by the rest.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(ReadAll(file), "A\r\n");
}

TEST_F(DevicePrinterTest, PathsThatCannotBeOpenedAreNoPrinter) {
  // The four paths fail for different reasons: a parent directory that is missing, a directory in
  // place of a file, a missing name below /dev, and an empty path. They must all give the same
  // error number.
  for (const std::string& path : {(dir_ / "no-dir" / "lpt1").string(), dir_.Path().string(),
                                  std::string("/dev/quendravil-no-such-printer"), std::string()}) {
    DevicePrinter port(path);
    EXPECT_EQ(NumberThrownBy([&] { port.Open(); }), console::error::kDeviceUnavailable) << path;
  }
  // A missing name below /dev is a printer that is not there, not a file to make.
  EXPECT_FALSE(std::filesystem::exists("/dev/quendravil-no-such-printer"));
}

// A non-blocking open for writing fails with ENXIO when nobody reads the FIFO, while a blocking
// one would wait for a reader and hang the test. The result is a timeout, not kDeviceUnavailable,
// because the FIFO itself is there.
TEST_F(DevicePrinterTest, FifoWithoutReaderIsNotReady) {
  DevicePrinter port(MakeFifo().string());
  EXPECT_EQ(NumberThrownBy([&] { port.Open(); }), console::error::kDeviceTimeout);
}

TEST_F(DevicePrinterTest, FifoDeliversBytesExactly) {
  const auto fifo = MakeFifo();
  // The reading end comes first: with O_NONBLOCK it opens without a writer, and the port's Open
  // needs a reader to succeed.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  DevicePrinter port(fifo.string());
  port.Open();
  // The length of 8 is given because the NUL in third place would otherwise end the string. The
  // literal is split after \x1b because E is a hex digit and would be taken into the escape.
  const std::string bytes(
      "\x1b"
      "E\0\t\n\r\x0c\xff",
      8);
  port.Write(Bytes(bytes));
  // The port is still open here, so Drain stops when the FIFO is empty, not at end of file; what
  // Write accepted must already be in the FIFO without the help of Close.
  EXPECT_EQ(Drain(reader), bytes);
  port.Close();
  ::close(reader);
}

TEST_F(DevicePrinterTest, FifoReaderGoneIsADeviceFaultAndLeavesNoSigpipe) {
  const auto fifo = MakeFifo();
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  DevicePrinter port(fifo.string());
  port.Open();
  // This write succeeds while the reader is there, which shows that the later error comes from
  // losing the reader and not from the open.
  port.Write(Bytes("first\r\n"));
  ::close(reader);
  // With SIGPIPE's default action the process would end here.
  EXPECT_EQ(NumberThrownBy([&] { port.Write(Bytes("second\r\n")); }), console::error::kDeviceFault);
  // A port that blocked SIGPIPE around its write and did not consume it would leave the signal
  // pending, to strike when it is unblocked. The check makes sure none is left behind.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
  port.Close();
}

// /dev/full opens normally and refuses writes with ENOSPC. It has no printer status to explain the
// refusal, so the general I/O error is expected; the same device with a status byte is tried in
// DeviceStatusTest.
TEST_F(DevicePrinterTest, FullDeviceIsAnIoError) {
  DevicePrinter port("/dev/full");
  port.Open();
  EXPECT_EQ(NumberThrownBy([&] { port.Write(Bytes("A\r\n")); }), console::error::kDeviceIoError);
  port.Close();
}

// A FIFO whose reader takes a little at each wait: the printer holds the program,
// the wait hooks run, and every byte arrives in order.
TEST_F(DevicePrinterTest, SlowPrinterHoldsWriteAndRunsTheWaitHooks) {
  const auto fifo = MakeFifo();
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string received;
  int before_waits = 0;
  int waits = 0;
  testing::WaitHooks hooks;
  hooks.before_wait = [&] { ++before_waits; };
  // This hook is the FIFO's only reader during Write, and the test has no second thread. If Write
  // blocked without running it, nothing would make room and the test would hang.
  hooks.while_waiting = [&] {
    ++waits;
    char buffer[4096];
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
  };
  DevicePrinter port(fifo.string(), &hooks);
  port.Open();
  // The data must be larger than the FIFO holds, or Write would never wait. With Linux's usual
  // capacity of 65536 bytes, 234464 bytes have to leave through the hook, which takes at least 58
  // reads of 4096.
  std::string bytes(300000, '\0');
  // The pattern repeats after 251 bytes, a prime that does not divide the 4096 byte reads, so a
  // block lost, doubled or out of place shows in the comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  port.Write(Bytes(bytes));
  received += Drain(reader);
  // One Write calls before_wait once, however often it then waits, while while_waiting runs again
  // and again.
  EXPECT_EQ(before_waits, 1);
  EXPECT_GT(waits, 1);
  // EXPECT_TRUE on the comparison keeps a failure from printing 300000 bytes twice; the two sizes
  // are printed instead.
  EXPECT_TRUE(received == bytes) << received.size() << " of " << bytes.size() << " bytes";
  port.Close();
  ::close(reader);
}

// A type of the test's own, so that EXPECT_THROW can be met only by what the hook throws and not
// by a device error.
struct Termination {};

TEST_F(DevicePrinterTest, WaitEndedByTheMachineKeepsWhatWasWritten) {
  const auto fifo = MakeFifo();
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  testing::WaitHooks hooks;
  // The exception starts inside the wait and has to pass through Write to the caller unchanged,
  // not be turned into a device error.
  hooks.while_waiting = [] { throw Termination{}; };
  DevicePrinter port(fifo.string(), &hooks);
  port.Open();
  // More than a FIFO usually holds, so that Write fills it, waits and meets the throwing hook.
  // What had gone in before stays readable: more than nothing, less than the 200000 bytes.
  const std::string bytes(200000, 'x');
  EXPECT_THROW(port.Write(Bytes(bytes)), Termination);
  const std::string got = Drain(reader);
  EXPECT_GT(got.size(), 0u);
  EXPECT_LT(got.size(), bytes.size());
  port.Close();
  ::close(reader);
}

// Runs the port against the slave end of a pty, while the test reads from the master end what a
// tty printer would get.
class PtyPrinterTest : public DevicePrinterTest {
 protected:
  void SetUp() override {
    char name[256];
    // ASSERT_EQ in SetUp keeps the test body from running without a pty. The slave's path is
    // needed because the port opens the device by name.
    ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    slave_path_ = name;
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    ::close(slave_);
    ::close(master_);
  }

  int master_ = -1;
  int slave_ = -1;  // kept open so that the pty stays, and to look at its settings
  std::string slave_path_;
};

TEST_F(PtyPrinterTest, TtyPrinterGetsEveryByteUntranslated) {
  auto port = MakeLpt1(slave_path_.c_str(), {});
  port->Open();
  // Chosen from the bytes a terminal line would change or act on. The length of 12 is given
  // explicitly.
  const std::string bytes("A\nB\tC\r\n\x0c\x04\x03\x7f\xff", 12);
  port->Write(Bytes(bytes));
  std::string got;
  // Bytes may reach the master a little after Write returns, so the loop gathers pieces until the
  // length is right. The limit of 30 seconds turns missing bytes into a failed comparison instead
  // of a hang.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (got.size() < bytes.size() && std::chrono::steady_clock::now() < until) {
    got += Drain(master_);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(got, bytes);  // no CR before the LF, no tab expansion, no ^D or ^C handling
  port->Close();
}

TEST_F(PtyPrinterTest, TtySettingsAreRestoredOnClose) {
  // Terminal settings belong to the device and not to a descriptor, so slave_ shows what the port
  // does through a descriptor of its own.
  termios before{};
  ASSERT_EQ(::tcgetattr(slave_, &before), 0);
  DevicePrinter port(slave_path_);
  port.Open();
  termios during{};
  ::tcgetattr(slave_, &during);
  // With OPOST off the terminal does no output processing, such as putting a CR before an LF. It
  // is checked while the port is open, since otherwise a port that changed nothing would pass the
  // comparisons below.
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  port.Close();
  termios after{};
  ::tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

struct StatusCase {
  std::uint8_t status;
  int number;  // 0: ready
};

// GoogleTest uses this to describe a failing case. The cast to int matters: a uint8_t would be
// written to the stream as a character.
void PrintTo(const StatusCase& test, std::ostream* out) {
  *out << "status 0x" << std::hex << static_cast<int>(test.status);
}

class StatusTableTest : public ::testing::TestWithParam<StatusCase> {};

// The status byte reaches the table through the device printer's seam; /dev/null
// stands in for the printer's device.
TEST_P(StatusTableTest, OpenReportsThePrintersCondition) {
  const auto [status, number] = GetParam();
  // The function passed in takes the place of the driver query and ignores the descriptor. Opening
  // /dev/null succeeds by itself, so the result depends on the status byte alone.
  DevicePrinter port("/dev/null", {}, [status](int) { return std::optional<std::uint8_t>(status); });
  EXPECT_EQ(NumberThrownBy([&] { port.Open(); }), number);
  port.Close();
}

// The order of the checks shows in bytes with several conditions. 0x30 has the paper out bit 0x20
// but lacks the no-error bit 0x08, and paper out wins; 0x00 lacks both 0x10 (selected) and 0x08,
// and off line wins. 0xD8 is 0x18 with the two top bits added, and stays ready.
INSTANTIATE_TEST_SUITE_P(LpStatus, StatusTableTest,
                         ::testing::Values(StatusCase{0x18, 0},  // selected, no error
                                           StatusCase{0xD8, 0},  // busy/ack bits are not looked at
                                           StatusCase{0x38, console::error::kOutOfPaper},  // paper out
                                           StatusCase{0x30, console::error::kOutOfPaper},  // paper out before the rest
                                           StatusCase{0x08, console::error::kDeviceTimeout},  // off line
                                           StatusCase{0x00, console::error::kDeviceTimeout},  // off line and in error
                                           StatusCase{0x10, console::error::kDeviceFault}));  // error

TEST(DeviceStatusTest, RefusedWriteReportsThePrintersConditionFirst) {
  // /dev/full refuses like a printer out of paper (ENOSPC); the status says why.
  std::uint8_t status = 0x18;
  // The status is captured by reference, so the change made after Open is seen by the query that
  // follows the refused write.
  DevicePrinter port("/dev/full", {}, [&status](int) { return std::optional<std::uint8_t>(status); });
  port.Open();
  // Set only now, because with 0x38 from the start Open itself would have refused.
  status = 0x38;
  EXPECT_EQ(NumberThrownBy([&] { port.Write(Bytes("A")); }), console::error::kOutOfPaper);
  port.Close();
}

TEST(DeviceStatusTest, DevicesWithoutPrinterDriverReportNoStatus) {
  const int fd = ::open("/dev/null", O_WRONLY);
  // No status must stay distinct from a status of 0, which the table above reports as off line.
  EXPECT_EQ(ReadDriverStatus(fd), std::nullopt);
  ::close(fd);
}

class PipePrinterTest : public DevicePrinterTest {};

TEST_F(PipePrinterTest, CommandReceivesTheBytesBeforeCloseReturns) {
  const auto out = dir_ / "out";
  // The leading bar makes MakeLpt1 take the rest as a command. The sleep delays the copying, so a
  // Close that did not wait for the command would find the file missing or incomplete.
  const std::string value = "|sleep 0.2; cat > '" + out.string() + "'";
  auto port = MakeLpt1(value.c_str(), {});
  port->Open();
  const std::string bytes("A\tB\r\n\x0c\r\n\0\xff", 10);
  port->Write(Bytes(bytes));
  port->Close();  // waits for the command
  EXPECT_EQ(ReadAll(out), bytes);
}

TEST_F(PipePrinterTest, CommandThatHasEndedIsADeviceFault) {
  // PipePrinter takes the command without the bar. "true" ends without reading its input, yet Open
  // still succeeds.
  PipePrinter port("true");
  port.Open();
  const std::string line(1000, 'x');
  int number = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The shell may not have ended at the first write, and the pipe then still accepts the bytes and
  // the number stays 0. Writing is repeated until the broken pipe shows, for 30 seconds at most.
  while (number == 0 && std::chrono::steady_clock::now() < until) {
    number = NumberThrownBy([&] { port.Write(Bytes(line)); });
  }
  EXPECT_EQ(number, console::error::kDeviceFault);
  port.Close();
}

TEST_F(PipePrinterTest, CommandStartsWithDefaultSigpipeWhenTheProgramIgnoresIt) {
  // An ignored signal stays ignored across exec, so the command would inherit this setting unless
  // the printer resets it for the child. It is set here explicitly so that the test does not
  // depend on the surrounding program.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved {};
  sigaction(SIGPIPE, &ignore, &saved);
  const auto out = dir_ / "sigign";
  // cat reads until Close ends the input, so the command takes the byte written before it goes on.
  // Then $$ names the shell itself, whose mask of ignored signals goes to the file.
  PipePrinter port("cat > /dev/null; grep SigIgn /proc/$$/status > '" + out.string() + "'");
  port.Open();
  port.Write(Bytes("x"));
  port.Close();
  sigaction(SIGPIPE, &saved, nullptr);
  const std::string line = ReadAll(out);
  ASSERT_FALSE(line.empty());
  // Starts at 7, just past the label "SigIgn:", and skips the white space up to the first hex
  // digit; the mask is in hexadecimal.
  const unsigned long long ignored = std::stoull(line.substr(line.find_first_of("0123456789abcdef", 7)), nullptr, 16);
  // Signal n has bit n - 1 in the mask. SIGPIPE is 13 on Linux, so the bit tested is 0x1000.
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << line;
}

TEST_F(DevicePrinterTest, UnsetTakesTheFirstPrinterDeviceThatExists) {
  const auto device = dir_.Write("lp0", "");
  Lpt1Options options;
  // The missing device stands first, so the second is reached only by passing over it. Trying it
  // must not create it either, which the last check confirms.
  options.printer_devices = {(dir_ / "usb-lp0").string(), device.string()};
  auto port = MakeLpt1(nullptr, options);
  port->Open();
  port->Write(Bytes("A\r\n"));
  port->Close();
  EXPECT_EQ(ReadAll(device), "A\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "usb-lp0"));
}

TEST_F(DevicePrinterTest, UnsetPassesOverADeviceThisUserMayNotWriteTo) {
  // Root is not held back by the permission bits, so the first device would be taken and the test
  // would prove nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write to any file";
  const auto locked = dir_.Write("usb-lp0", "");
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read);
  const auto device = dir_.Write("lp0", "");
  Lpt1Options options;
  // The locked file exists, unlike the missing one in the test before, so looking for existence
  // alone would choose it and fail.
  options.printer_devices = {locked.string(), device.string()};
  auto port = MakeLpt1(nullptr, options);
  port->Open();
  port->Write(Bytes("A\r\n"));
  port->Close();
  EXPECT_EQ(ReadAll(device), "A\r\n");
}

}  // namespace
}  // namespace quendravil::host
