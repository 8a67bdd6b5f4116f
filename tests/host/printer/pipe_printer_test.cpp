// LPT1 as a command's standard input, with real commands run by /bin/sh: what each
// kind of end gives during the run and at the close, and that nothing of the command
// is left behind when the program must end.

#include "host/printer/pipe_printer.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/printer/lpt1.h"
#include "support/broken_pipes.h"
#include "support/device_errors.h"
#include "support/temp_dir.h"
#include "support/wait_hooks.h"

namespace quendravil::host {
namespace {

// The program ignores SIGPIPE; so does this test program (support/broken_pipes.h).
[[maybe_unused]] const auto* const kBrokenPipes = ::testing::AddGlobalTestEnvironment(new testing::BrokenPipesIgnored);

using quendravil::testing::Bytes;
using quendravil::testing::NumberThrownBy;
using quendravil::testing::ReadAll;
using quendravil::testing::TempDir;

struct Termination {};

// Whether a process group still has a member that is not a zombie.
bool GroupHasLiveMember(pid_t group) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadAll(entry.path() / "stat");
    const auto close_paren = stat.rfind(')');
    if (stat.empty() || close_paren == std::string::npos) continue;
    // After "(comm) ": state, ppid, pgrp.
    char state = 0;
    int ppid = 0;
    int pgrp = 0;
    if (std::sscanf(stat.c_str() + close_paren + 2, "%c %d %d", &state, &ppid, &pgrp) == 3 && pgrp == group &&
        state != 'Z') {
      return true;
    }
  }
  return false;
}

bool Eventually(const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Ends what a test left running on purpose.
struct GroupCleanup {
  pid_t group = -1;
  ~GroupCleanup() {
    if (group > 0) ::kill(-group, SIGKILL);
  }
};

PipePrinter::Options Reporting(std::vector<std::string>& reports) {
  PipePrinter::Options options;
  options.report_at_close = [&reports](std::string what) { reports.push_back(std::move(what)); };
  return options;
}

// Writes `lines` lines, as long as the command takes them; returns the number of
// the first error, or 0.
int WriteLines(PipePrinter& port, int lines) {
  for (int i = 0; i < lines; ++i) {
    if (const int number = NumberThrownBy([&] { port.Write(Bytes("line " + std::to_string(i) + "\r\n")); })) {
      return number;
    }
  }
  return 0;
}

struct FailureCase {
  const char* name;
  const char* command;
  const char* report;  // a regular expression for the whole report
};

class CommandFailure : public ::testing::TestWithParam<FailureCase> {};

// A small batch fits in the pipe whatever the command does, so each of these ends
// the run cleanly on the screen; the command's end is what the close reports, and
// what it left unread in the pipe. A command that ends at once may have gone before
// the first line (refused, and nothing left in the pipe) or after it.
TEST_P(CommandFailure, IsReportedAtTheClose) {
  std::vector<std::string> reports;
  PipePrinter port(GetParam().command, Reporting(reports));
  port.Open();
  const int number = WriteLines(port, 5);
  EXPECT_TRUE(number == 0 || number == console::error::kDeviceFault) << number;
  port.Close();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(std::regex_match(reports[0], std::regex(GetParam().report))) << reports[0];
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CommandFailure,
    ::testing::Values(
        FailureCase{"ExitsAtOnce", "exit 3",
                    "the command ended (with status 3|without reading \\d+ bytes \\(it ended with status 3\\))"},
        FailureCase{"ExitsLater", "sleep 0.3; exit 3",
                    "the command ended without reading 40 bytes \\(it ended with status 3\\)"},
        FailureCase{"EndsWellWithoutReading", "sleep 0.3", "the command ended without reading 40 bytes"},
        FailureCase{"ClosesItsInputAndGoesOn", "sleep 0.3; exec 0<&-; sleep 0.5",
                    "the command closed its input without reading 40 bytes"},
        FailureCase{"ReadsSomeThenEnds", "sleep 0.1; dd bs=10 count=1 of=/dev/null 2>/dev/null; sleep 0.3",
                    "the command ended without reading 30 bytes"},
        FailureCase{"ReadsAllThenFails", "cat >/dev/null; exit 7", "the command ended with status 7"},
        FailureCase{"IsNotFound", "no-such-printer-command -P q",
                    "the command ended (with status 127|without reading \\d+ bytes \\(it ended with status 127\\)): "
                    ".*no-such-printer-command.*not found"},
        FailureCase{"DiesBySignal", "cat >/dev/null; kill -KILL $$", "the command was ended by signal 9 \\(SIGKILL\\)"},
        FailureCase{"SaysWhyOnItsOutputs", "cat >/dev/null; echo one; echo two >&2; echo three; echo four >&2; exit 1",
                    "the command ended with status 1: two; three; four"},
        FailureCase{"WritesControlBytes", "cat >/dev/null; printf 'a\\033[2Jb\\r\\n'; exit 2",
                    "the command ended with status 2: a\\?\\[2Jb"}),
    [](const auto& test) { return std::string(test.param.name); });

// The program ignores SIGPIPE and SIGXFSZ for itself; a command must not inherit
// that, or a pipeline inside it that should end quietly runs on with failed writes.
TEST(PipePrinter, CommandTakesTheSignalsTheProgramIgnoresAsAShellWould) {
  struct IgnoredHere {
    int signal_number;
    struct sigaction before {};
    explicit IgnoredHere(int number) : signal_number(number) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      ::sigaction(signal_number, &ignore, &before);
    }
    ~IgnoredHere() { ::sigaction(signal_number, &before, nullptr); }
  };
  const struct {
    int signal_number;
    const char* name;
  } cases[] = {{SIGPIPE, "PIPE"}, {SIGXFSZ, "XFSZ"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const IgnoredHere ignored(c.signal_number);
    std::vector<std::string> reports;
    PipePrinter port(std::string("cat >/dev/null; kill -") + c.name + " $$; exit 0", Reporting(reports));
    port.Open();
    WriteLines(port, 5);
    port.Close();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0],
              "the command was ended by signal " + std::to_string(c.signal_number) + " (SIG" + c.name + ")");
  }
}

TEST(PipePrinter, CommandThatSucceedsGetsEveryByteAndNothingIsReported) {
  const TempDir dir;
  const auto out = dir / "out";
  std::vector<std::string> reports;
  // It speaks on both outputs, as lp does, and that is no failure.
  PipePrinter port("echo request id is q-1; echo note >&2; cat > '" + out.string() + "'", Reporting(reports));
  port.Open();
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    const std::string line = "line " + std::to_string(i) + "\r\n";
    port.Write(Bytes(line));
    expected += line;
  }
  port.Close();
  EXPECT_EQ(ReadAll(out), expected);
  EXPECT_TRUE(reports.empty()) << reports.front();
}

// A command that echoes its input fills its output pipe long before the batch ends;
// the program drains that pipe while it waits, so neither side stops.
TEST(PipePrinter, CommandThatWritesAsMuchAsItReadsIsNotHeld) {
  std::vector<std::string> reports;
  PipePrinter port("cat", Reporting(reports));
  port.Open();
  const std::string line(99, 'x');
  for (int i = 0; i < 20000; ++i) port.Write(Bytes(line + "\n"));
  port.Close();
  EXPECT_TRUE(reports.empty()) << reports.front();
}

// The command has gone, but something it started still holds its input open, so no
// write fails: the command's end itself is the fault. (A shell gives a background
// job /dev/null for its standard input, `<&0` included; fd 3 passes the pipe on.)
// At the close the pipe still holds what nobody read.
TEST(PipePrinter, CommandThatHasEndedIsAFaultAtTheNextLine) {
  std::vector<std::string> reports;
  auto options = Reporting(reports);
  options.take_wait = std::chrono::milliseconds(300);
  PipePrinter port("exec 3<&0; sleep 30 <&3 3<&- >/dev/null 2>&1 & echo gone; exit 4", std::move(options));
  port.Open();
  GroupCleanup cleanup{port.CommandPid()};
  int number = 0;
  std::string cause;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (number == 0 && std::chrono::steady_clock::now() < until) {
    try {
      port.Write(Bytes("more\r\n"));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } catch (const console::DeviceError& error) {
      number = error.number;
      cause = error.cause;
    }
  }
  EXPECT_EQ(number, console::error::kDeviceFault);
  EXPECT_EQ(cause, "the command ended with status 4: gone");
  // Once ended, every line is refused.
  EXPECT_EQ(NumberThrownBy([&] { port.Write(Bytes("again\r\n")); }), console::error::kDeviceFault);
  port.Close();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      reports[0],
      std::regex("the command read none of the last \\d+ bytes for 300 ms; the command ended with status 4: gone")))
      << reports[0];
}

TEST(PipePrinter, CommandThatEndsWellDuringTheRunIsStillAFault) {
  PipePrinter::Options options;
  options.take_wait = std::chrono::milliseconds(100);
  PipePrinter port("exec 3<&0; sleep 30 <&3 3<&- >/dev/null 2>&1 & exit 0", options);
  port.Open();
  GroupCleanup cleanup{port.CommandPid()};
  int number = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (number == 0 && std::chrono::steady_clock::now() < until) {
    number = NumberThrownBy([&] { port.Write(Bytes("line\r\n")); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(number, console::error::kDeviceFault);
  port.Close();
}

// `|true` and `|sleep 2` read nothing: with a batch that fits in the pipe every line
// is taken by the pipe, and only the close can tell. Either the command had gone
// before a line was written (refused then, 25) or the close names what it left.
TEST(PipePrinter, CommandThatReadsNothingIsNeverACleanEnd) {
  for (const char* command : {"true", "sleep 0.5"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> reports;
    PipePrinter port(command, Reporting(reports));
    port.Open();
    const int number = WriteLines(port, 5);
    port.Close();
    if (number != 0) {
      EXPECT_EQ(number, console::error::kDeviceFault);
      continue;
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "the command ended without reading 40 bytes");
  }
}

// A command that hands its input to a child of its own and ends at once: the child
// reads it all, so nothing was lost and nothing is said.
TEST(PipePrinter, ChildThatReadsTheInputForTheCommandIsNoFailure) {
  const TempDir dir;
  const auto out = dir / "out";
  std::vector<std::string> reports;
  PipePrinter port("exec 3<&0; (sleep 0.3; cat > '" + out.string() + "') <&3 3<&- & exit 0", Reporting(reports));
  port.Open();
  std::string expected;
  for (int i = 0; i < 50; ++i) {
    const std::string line = "line " + std::to_string(i) + "\r\n";
    expected += line;
    port.Write(Bytes(line));
  }
  port.Close();
  EXPECT_TRUE(reports.empty()) << reports.front();
  EXPECT_TRUE(Eventually([&] { return ReadAll(out) == expected; })) << ReadAll(out);
}

// A command that holds its input and never reads: the close waits while the pipe
// is not read from, then says so, and how the command ended.
TEST(PipePrinter, PipeNotReadFromForTheTakeWaitIsNamedAtTheClose) {
  std::vector<std::string> reports;
  auto options = Reporting(reports);
  options.take_wait = std::chrono::milliseconds(300);
  options.close_wait = std::chrono::milliseconds(200);
  PipePrinter port("exec sleep 30", std::move(options));
  port.Open();
  GroupCleanup cleanup{port.CommandPid()};
  WriteLines(port, 5);
  const auto started = std::chrono::steady_clock::now();
  port.Close();
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(450));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0],
            "the command read none of the last 40 bytes for 300 ms; the command was still running at the end; it was "
            "left to finish on its own");
}

// A slow reader is no failure: each byte it takes starts the wait afresh.
TEST(PipePrinter, CommandThatReadsSlowlyGetsEveryByte) {
  const TempDir dir;
  const auto out = dir / "out";
  std::vector<std::string> reports;
  auto options = Reporting(reports);
  options.take_wait = std::chrono::milliseconds(400);
  PipePrinter port("for i in 1 2 3 4 5 6; do sleep 0.2; dd bs=8 count=1 2>/dev/null; done > '" + out.string() +
                       "'; cat >> '" + out.string() + "'",
                   std::move(options));
  port.Open();
  WriteLines(port, 10);
  port.Close();
  EXPECT_TRUE(reports.empty()) << reports.front();
  EXPECT_EQ(ReadAll(out).size(), 80u);
}

TEST(PipePrinter, CloseWaitsForTheCommandAndRunsTheWaitHooks) {
  const TempDir dir;
  const auto out = dir / "out";
  std::vector<std::string> reports;
  auto options = Reporting(reports);
  int before_waits = 0;
  int waits = 0;
  testing::WaitHooks hooks;
  hooks.before_wait = [&] { ++before_waits; };
  hooks.while_waiting = [&] { ++waits; };
  options.waits = &hooks;
  PipePrinter port("cat > '" + out.string() + "'; sleep 0.3", std::move(options));
  port.Open();
  port.Write(Bytes("kept\r\n"));
  port.Close();
  EXPECT_EQ(ReadAll(out), "kept\r\n");
  EXPECT_EQ(before_waits, 1);
  EXPECT_GE(waits, 5);
  EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST(PipePrinter, CommandStillRunningAtTheEndOfTheWaitIsNamedAndLeftAlone) {
  std::vector<std::string> reports;
  auto options = Reporting(reports);
  options.close_wait = std::chrono::milliseconds(200);
  PipePrinter port("echo slow; exec sleep 30", std::move(options));
  port.Open();
  const pid_t group = port.CommandPid();
  GroupCleanup cleanup{group};
  port.Close();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "the command was still running at the end; it was left to finish on its own: slow");
  EXPECT_TRUE(GroupHasLiveMember(group));
}

// The program is ending by a terminating signal (the wait hooks throw): a command
// that finishes on the end of its input does so and gets every byte; one that does
// not is ended with its whole process group after the grace.
TEST(PipePrinter, TerminationGivesTheCommandItsInputsEndThenEndsItsGroup) {
  const TempDir dir;
  const auto out = dir / "out";
  {
    testing::WaitHooks hooks;
    hooks.before_wait = [] { throw Termination{}; };
    hooks.while_waiting = [] { throw Termination{}; };
    PipePrinter::Options options;
    options.waits = &hooks;
    PipePrinter port("sleep 0.2; cat > '" + out.string() + "'", options);
    port.Open();
    port.Write(Bytes("all of it\r\n"));
    port.Close();
    EXPECT_EQ(ReadAll(out), "all of it\r\n");
  }
  testing::WaitHooks hooks;
  hooks.while_waiting = [] { throw Termination{}; };
  PipePrinter::Options options;
  options.waits = &hooks;
  options.grace = std::chrono::milliseconds(300);
  PipePrinter port("sleep 30 & sleep 30; wait", options);
  port.Open();
  const pid_t group = port.CommandPid();
  GroupCleanup cleanup{group};
  port.Write(Bytes("x\r\n"));
  const auto started = std::chrono::steady_clock::now();
  port.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(Eventually([&] { return !GroupHasLiveMember(group); }));
}

TEST(PipePrinter, ReportNamesThePortAsTheUserNamedIt) {
  std::vector<std::string> reports;
  Lpt1Options options;
  options.report_at_close = [&reports](std::string what) { reports.push_back(std::move(what)); };
  auto port = MakeLpt1("|no-such-printer-command -P q", options);
  port->Open();
  port->Close();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(std::regex_match(reports[0], std::regex("LPT1 \\|no-such-printer-command -P q: the command ended with "
                                                      "status 127: .*no-such-printer-command.*not found")))
      << reports[0];
}

}  // namespace
}  // namespace quendravil::host
