// LPT1 as a raw network printer, through the built program, against a listener on
// the loopback that the test runs: the bytes that arrive, and the faults of a
// connection that is refused, silent, dropped or never read.

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/loopback_ports.h"
#include "support/quendravil_run.h"

namespace quendravil::testing {
namespace {

using namespace std::chrono_literals;

std::string Repeat(char byte, int count) { return std::string(static_cast<std::size_t>(count), byte); }

// A TCP listener on 127.0.0.1 at a port of the system's choice.
class Listener {
 public:
  explicit Listener(int backlog = 4) {
    const LoopbackSocket bound = BoundLoopbackSocket();
    fd_ = bound.fd;
    port_ = bound.port;
    EXPECT_EQ(::listen(fd_, backlog), 0);
  }
  ~Listener() {
    if (peer_ >= 0) ::close(peer_);
    ::close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int Port() const { return port_; }
  int Fd() const { return fd_; }
  std::string Lpt1() const { return "socket://127.0.0.1:" + std::to_string(port_); }

  // Waits for the program's connection.
  bool Accept(std::chrono::milliseconds timeout = kScreenTimeout) {
    pollfd wanted{.fd = fd_, .events = POLLIN, .revents = 0};
    if (::poll(&wanted, 1, static_cast<int>(timeout.count())) != 1) return false;
    peer_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return peer_ >= 0;
  }

  // Reads until `count` bytes have come in all, or the program closes its side.
  std::string ReadUntil(std::size_t count, std::chrono::milliseconds timeout = kScreenTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    while (received_.size() < count && std::chrono::steady_clock::now() < deadline) {
      pollfd wanted{.fd = peer_, .events = POLLIN, .revents = 0};
      if (::poll(&wanted, 1, 50) != 1) continue;
      const std::size_t most = std::min(sizeof buffer, count - received_.size());
      const ssize_t got = ::read(peer_, buffer, most);
      if (got <= 0) break;
      received_.append(buffer, static_cast<std::size_t>(got));
    }
    return received_;
  }
  std::string ReadToEnd(std::chrono::milliseconds timeout = kScreenTimeout) {
    return ReadUntil(std::string::npos, timeout);
  }

  // The bytes waiting unread on the connection.
  int Unread() const {
    int count = 0;
    ::ioctl(peer_, FIONREAD, &count);
    return count;
  }

  // Reads everything in pieces of at most `piece` bytes, `pause` apart, until the
  // program closes its side.
  std::string ReadSlowly(std::size_t piece, std::chrono::milliseconds pause,
                         std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string buffer(piece, '\0');
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd wanted{.fd = peer_, .events = POLLIN, .revents = 0};
      if (::poll(&wanted, 1, 50) != 1) continue;
      const ssize_t got = ::read(peer_, buffer.data(), piece);
      if (got <= 0) break;
      received_.append(buffer.data(), static_cast<std::size_t>(got));
      std::this_thread::sleep_for(pause);
    }
    return received_;
  }

  // Ends the connection; unread bytes make it a reset.
  void Drop() {
    ::close(peer_);
    peer_ = -1;
  }

 private:
  int fd_ = -1;
  int peer_ = -1;
  int port_ = 0;
  std::string received_;
};

QuendravilOptions SocketOptions(const std::string& lpt1) {
  return {.lpt1 = lpt1, .environment = {}, .shell_command = {}};
}

// The report of `message` on some row, with the key request after it.
bool ShowsReport(PtyProcess& screen, const std::string& message) {
  return screen.WaitFor([&](const VtScreen& s) {
    for (int row = 1; row <= 25; ++row) {
      if (s.RowText(row).starts_with(message + " in module QUENDRA  at address ")) return true;
    }
    return false;
  });
}

// Lines of 62 bytes, numbered, `count` of them.
std::string NumberedLines(int count) {
  std::string all;
  for (int n = 1; n <= count; ++n) {
    std::string number = std::to_string(n);
    all += "Line " + Repeat('0', 8 - static_cast<int>(number.size())) + number + " " + Repeat('=', 47) + "\r\n";
  }
  return all;
}

TEST(SocketPrinter, TheBytesArriveExactly) {
  Listener printer;
  QuendravilRun run(SocketOptions(printer.Lpt1()));
  run.WriteFile("CONTROL.FIL", "A.TXT\r\nB.TXT\r\nC.TXT\r\n");
  run.WriteFile("A.TXT", "Alpha\r\n" + Repeat('a', 85) + "\r\n");
  run.WriteFile("B.TXT",
                "Beta\tTab\b_\r\nEsc\x1b"
                "E\r\n");
  run.WriteFile("C.TXT", "High \x80\xb0\xe9\xff\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  ASSERT_TRUE(printer.Accept()) << run.Screen().Dump();
  const std::string expected = "Alpha\r\n" + Repeat('a', 80) + "\r\n" + Repeat('a', 5) + "\r\n\f\r\n" +
                               "Beta\tTab\b_\r\nEsc\x1b"
                               "E\r\n\f\r\n" +
                               "High \x80\xb0\xe9\xff\r\n\f\r\n";
  std::thread finish([&run] { FinishAtTheCompletionScreen(run); });
  const std::string received = printer.ReadToEnd();
  printer.Drop();  // a printer closes its side once it has the whole stream
  finish.join();
  EXPECT_EQ(Difference(expected, received), "");
}

// The connection's buffers on the loopback take megabytes unread, more than the whole
// file: a run left to itself may have handed every line over before the listener
// closes, and the reset then only comes at the close. So the run is paused after
// line 100 (typed ahead: x dropped before the file, a key taken after each line, P
// after the hundredth), and the listener closes while it is paused, with half of
// those lines unread, which makes the close a reset. The next line meets it.
TEST(SocketPrinter, AListenerThatClosesMidRunIsADeviceFault) {
  constexpr int kLinesBeforeThePause = 100;
  Listener printer;
  QuendravilRun run(SocketOptions(printer.Lpt1()));
  const std::string lines = NumberedLines(20000);
  run.WriteFile("CONTROL.FIL", "BIG.TXT\r\n");
  run.WriteFile("BIG.TXT", lines);
  run.Start();
  run.SelectControlFile("control.fil", " x" + Repeat('a', kLinesBeforeThePause - 1) + "p");
  ASSERT_TRUE(printer.Accept()) << run.Screen().Dump();
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitForText(11, " You have paused printing...")) << screen.Dump();
  const std::string received = printer.ReadUntil(62 * kLinesBeforeThePause / 2);
  ASSERT_EQ(received.size(), 62u * kLinesBeforeThePause / 2);
  ASSERT_EQ(Difference(lines.substr(0, received.size()), received), "");
  ASSERT_GT(printer.Unread(), 0) << "nothing unread: the close would not be a reset";
  printer.Drop();
  screen.Type("r");  // ends the pause
  ASSERT_TRUE(ShowsReport(screen, "Device fault")) << screen.Dump();
  EXPECT_EQ(run.AnswerKeyRequest(), (ExitStatus{true, 0, 0}));
}

struct ConnectFault {
  const char* name;
  // LPT1's value, given a port where connections are refused.
  std::function<std::string(int refusing_port)> lpt1;
  const char* message;
};

void PrintTo(const ConnectFault& fault, std::ostream* out) { *out << fault.name; }

class SocketConnectFault : public ::testing::TestWithParam<ConnectFault> {};

TEST_P(SocketConnectFault, EndsAtTheFirstLineWithItsReport) {
  const ConnectFault& fault = GetParam();
  const RefusingPort refusing;
  QuendravilRun run(SocketOptions(fault.lpt1(refusing.Port())));
  run.WriteFile("CONTROL.FIL", "A.TXT\r\n");
  run.WriteFile("A.TXT", "First line\r\nSecond line\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitFor(
      [&](const VtScreen& s) {
        return s.RowText(1).starts_with("First line") &&
               s.RowText(3).starts_with(std::string(fault.message) + " in module QUENDRA  at address ");
      },
      20s))
      << screen.Dump();
  EXPECT_EQ(run.AnswerKeyRequest(), (ExitStatus{true, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Connections, SocketConnectFault,
    ::testing::Values(ConnectFault{"RefusedPortIsNoPrinter",
                                   [](int refusing) { return "socket://127.0.0.1:" + std::to_string(refusing); },
                                   "Device unavailable"},
                      ConnectFault{"UnknownNameIsNoPrinter",
                                   [](int) { return std::string("socket://no-such-printer.invalid"); },
                                   "Device unavailable"},
                      ConnectFault{"NotAnAddressIsNoPrinter", [](int) { return std::string("socket://printer:port"); },
                                   "Device unavailable"}),
    [](const auto& test) { return std::string(test.param.name); });

// A listener whose queue of connections is full drops the program's request: no
// answer comes, and after 10 s that is a timeout.
TEST(SocketPrinter, NoAnswerWithinTenSecondsIsADeviceTimeout) {
  Listener printer(0);
  // Linux queues backlog + 1 connections; this one fills the queue, never accepted.
  std::vector<int> waiting;
  for (int i = 0; i < 1; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(printer.Port()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    waiting.push_back(fd);
  }
  QuendravilRun run(SocketOptions(printer.Lpt1()));
  run.WriteFile("CONTROL.FIL", "A.TXT\r\n");
  run.WriteFile("A.TXT", "First line\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  const auto start = std::chrono::steady_clock::now();
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitFor(
      [](const VtScreen& s) { return s.RowText(3).starts_with("Device timeout in module QUENDRA  at address "); }, 30s))
      << screen.Dump();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 9s);
  EXPECT_EQ(run.AnswerKeyRequest(), (ExitStatus{true, 0, 0}));
  for (const int fd : waiting) ::close(fd);
}

// A printer that takes nothing: once the connection's buffers are full the program
// waits inside a line, the bytes queued unread no longer grow.
void WaitUntilStalled(Listener& printer, PtyProcess& screen) {
  int last = -1;
  int still = 0;
  const auto deadline = std::chrono::steady_clock::now() + kScreenTimeout;
  while (still < 10 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    const int unread = printer.Unread();
    still = unread > 0 && unread == last ? still + 1 : 0;
    last = unread;
  }
  ASSERT_EQ(still, 10) << screen.Dump();
  ASSERT_FALSE(screen.WaitForText(12, "Quendravil jobs completed", 10ms));
}

constexpr int kStallLines = 150000;

TEST(SocketPrinter, AListenerThatNeverReadsStallsTheRunWithoutLosingAByte) {
  Listener printer;
  QuendravilRun run(SocketOptions(printer.Lpt1()));
  const std::string lines = NumberedLines(kStallLines);
  run.WriteFile("CONTROL.FIL", "BIG.TXT\r\n");
  run.WriteFile("BIG.TXT", lines);
  run.Start();
  run.SelectControlFile("control.fil");
  ASSERT_TRUE(printer.Accept()) << run.Screen().Dump();
  WaitUntilStalled(printer, run.Screen());
  if (::testing::Test::HasFatalFailure()) return;
  // Reading on lets the run go on to its end.
  std::thread finish([&run] { FinishAtTheCompletionScreen(run); });
  const std::string received = printer.ReadToEnd(120s);
  printer.Drop();
  finish.join();
  EXPECT_EQ(Difference(lines + "\f\r\n", received), "");
}

TEST(SocketPrinter, AStalledRunEndsOnATerminatingSignal) {
  Listener printer;
  QuendravilRun run(SocketOptions(printer.Lpt1()));
  const std::string lines = NumberedLines(kStallLines);
  run.WriteFile("CONTROL.FIL", "BIG.TXT\r\n");
  run.WriteFile("BIG.TXT", lines);
  run.Start();
  run.SelectControlFile("control.fil");
  ASSERT_TRUE(printer.Accept()) << run.Screen().Dump();
  WaitUntilStalled(printer, run.Screen());
  if (::testing::Test::HasFatalFailure()) return;
  run.Screen().Signal(SIGTERM);
  EXPECT_EQ(run.WaitForExit(), (ExitStatus{false, 0, SIGTERM}));
  // What was sent before the end is the start of the stream, whole lines or not.
  const std::string received = printer.ReadToEnd();
  EXPECT_EQ(Difference(lines.substr(0, received.size()), received), "");
}

// --- The end of the stream ---------------------------------------------------------

// A batch bigger than what the two sockets' buffers hold between them while the
// printer reads nothing: the run ends on the screen with the tail still in the
// program's socket.
constexpr int kBeyondTheBuffersLines = 17000;  // 1,054,000 bytes

// LPT1 on `printer`, its report after the end in err.txt, and the exit status
// telling how the run ended.
QuendravilOptions ExitStatusToo(const Listener& printer) {
  return {.lpt1 = printer.Lpt1(), .environment = {}, .shell_command = "exec \"$Q\" --exit-status 2> err.txt"};
}

// The big batch started, its ready key pressed and its connection taken.
void StartTheBigBatch(QuendravilRun& run, Listener& printer) {
  run.WriteFile("CONTROL.FIL", "BIG.TXT\r\n");
  run.WriteFile("BIG.TXT", NumberedLines(kBeyondTheBuffersLines));
  run.Start();
  run.SelectControlFile("control.fil");
  ASSERT_TRUE(printer.Accept()) << run.Screen().Dump();
}

// The number in "N bytes were not taken", or -1.
long long BytesNotTaken(const std::string& said) {
  std::smatch found;
  if (!std::regex_search(said, found, std::regex(R"(: (\d+) bytes were not taken)"))) return -1;
  return std::stoll(found[1]);
}

TEST(SocketPrinterAtTheClose, BytesTheListenerNeverTakesAreAFailureNamedAfterTheEnd) {
  Listener printer;
  QuendravilRun run(ExitStatusToo(printer));
  const std::string stream = NumberedLines(kBeyondTheBuffersLines) + "\f\r\n";
  ASSERT_NO_FATAL_FAILURE(StartTheBigBatch(run, printer));
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitForText(12, "Quendravil jobs completed", 60s)) << screen.Dump();
  screen.Type("x");
  const auto key = std::chrono::steady_clock::now();
  ASSERT_TRUE(screen.WaitForText(1, "Quendravil terminated normally. Thanks for trying shareware!")) << screen.Dump();
  const ExitStatus status = run.WaitForExit(30s);
  const auto took = std::chrono::steady_clock::now() - key;
  EXPECT_EQ(status, (ExitStatus{true, 25, 0})) << Describe(status);
  EXPECT_GE(took, 9s) << "the printer is given 10 s to take something";
  EXPECT_LE(took, 15s);
  const std::string said = ReadAll(run.Dir() / "err.txt");
  EXPECT_TRUE(said.starts_with("quendravil: LPT1 " + printer.Lpt1() + ": ")) << said;
  EXPECT_NE(said.find("the printer took none of them for 10 s"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  // The bytes named are exactly those the listener never got: the stream less what
  // its socket holds, acknowledged and unread.
  EXPECT_EQ(BytesNotTaken(said), static_cast<long long>(stream.size()) - printer.Unread()) << said;
  EXPECT_TRUE(GaveTheTerminalBack(screen));
}

// The printer goes away with bytes unread while the completion signal sounds: its
// reset is found at the close, at once, and named after the end.
TEST(SocketPrinterAtTheClose, AResetIsAFailureNamedAfterTheEnd) {
  Listener printer;
  QuendravilRun run(ExitStatusToo(printer));
  ASSERT_NO_FATAL_FAILURE(StartTheBigBatch(run, printer));
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitForText(12, "Quendravil jobs completed", 60s)) << screen.Dump();
  printer.Drop();
  screen.Type("x");
  const auto key = std::chrono::steady_clock::now();
  const ExitStatus status = run.WaitForExit(30s);
  EXPECT_EQ(status, (ExitStatus{true, 25, 0})) << Describe(status);
  EXPECT_LE(std::chrono::steady_clock::now() - key, 5s);
  const std::string said = ReadAll(run.Dir() / "err.txt");
  EXPECT_TRUE(std::regex_match(said, std::regex("quendravil: LPT1 socket://127\\.0\\.0\\.1:\\d+: the printer reset the "
                                                "connection \\(Connection reset by peer\\)[^\n]*\n")))
      << said;
}

struct CleanEndCase {
  const char* name;
  std::size_t piece;  // bytes a read takes, 1 s apart
  bool closes;        // the listener closes once the program has closed its side
};

void PrintTo(const CleanEndCase& test, std::ostream* out) { *out << test.name; }

class SocketPrinterCleanEnd : public ::testing::TestWithParam<CleanEndCase> {};

// A printer that takes every byte ends the run cleanly, however slowly it reads and
// whether or not it closes the connection itself.
TEST_P(SocketPrinterCleanEnd, WhenThePrinterTakesEveryByte) {
  Listener printer;
  QuendravilRun run(ExitStatusToo(printer));
  const std::string lines = NumberedLines(kBeyondTheBuffersLines);
  ASSERT_NO_FATAL_FAILURE(StartTheBigBatch(run, printer));
  std::thread finish([&run] {
    auto& screen = run.Screen();
    ASSERT_TRUE(screen.WaitForText(12, "Quendravil jobs completed", 60s)) << screen.Dump();
    screen.Type("x");
    const ExitStatus status = run.WaitForExit(60s);
    EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
  });
  const std::string received =
      GetParam().closes ? printer.ReadSlowly(GetParam().piece, 1s) : printer.ReadUntil(lines.size() + 3, 60s);
  if (GetParam().closes) printer.Drop();
  finish.join();
  EXPECT_EQ(Difference(lines + "\f\r\n", received), "");
  EXPECT_EQ(ReadAll(run.Dir() / "err.txt"), "");
}

INSTANTIATE_TEST_SUITE_P(Ends, SocketPrinterCleanEnd,
                         ::testing::Values(CleanEndCase{"ReadsSlowlyAndCloses", 256 * 1024, true},
                                           // Every byte acknowledged, the connection left open: after
                                           // 10 s with nothing outstanding the printer has it all.
                                           CleanEndCase{"ReadsAllAndStaysConnected", 0, false}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quendravil::testing
