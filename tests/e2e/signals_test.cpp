// The process and its surroundings, end to end: limits and signals from outside,
// a stop and a continue under a shell with job control, missing standard
// descriptors, inherited ignores, and a device that never ends a line. Whatever
// ends the program, the terminal is given back as it was found.

#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/quendravil_run.h"

namespace quendravil::testing {
namespace {

// The first row from `first` on that holds the report of `message`; 0 if none.
int ReportRow(const VtScreen& s, const std::string& message, int first = 1) {
  for (int row = first; row <= 25; ++row) {
    if (IsReportLine(s.RowText(row), message)) return row;
  }
  return 0;
}

void ShowsTheEntry(PtyScreen& screen, const std::string& typed) {
  screen.Type(typed);
  ASSERT_TRUE(screen.WaitForText(11, "? " + typed)) << screen.Dump();
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Cores are not wanted from the runs that end by a signal that dumps one.
constexpr char kNoCores[] = "ulimit -c 0; exec \"$Q\"";

// A file size limit that the printer's file reaches: the write fails as on a full
// disk, and the run ends with its report instead of dying by SIGXFSZ.
TEST(FileSizeLimit, PrinterFileThatReachesItIsADeviceIoError) {
  QuendravilRun run({.lpt1 = {}, .environment = {}, .shell_command = "ulimit -f 8; exec \"$Q\""});
  std::string text;
  for (int line = 0; line < 2000; ++line) text += "A line of the long file that the printer file cannot hold.\r\n";
  run.WriteFile("long.txt", text);
  run.WriteFile("batch.ctl", "long.txt\r\n");
  run.Start();
  run.SelectControlFile("batch.ctl");
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitFor([](const VtScreen& s) { return ReportRow(s, "Device I/O error") != 0; })) << screen.Dump();
  const ExitStatus status = run.AnswerKeyRequest();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
  EXPECT_TRUE(GaveTheTerminalBack(screen));
  EXPECT_TRUE(screen.Cursor().visible);
  EXPECT_GT(run.PrinterBytes().size(), 0u);
  EXPECT_LT(run.PrinterBytes().size(), text.size());
}

class FatalSignal : public ::testing::TestWithParam<int> {};

// Each signal whose default action ends the process, sent at the entry.
TEST_P(FatalSignal, GivesTheTerminalBackAndEndsByTheSignal) {
  QuendravilRun run({.lpt1 = {}, .environment = {}, .shell_command = kNoCores});
  run.Start();
  auto& screen = run.Screen();
  ShowsTheEntry(screen, "abc");
  if (HasFatalFailure()) return;
  ASSERT_FALSE(SameSettings(screen.Settings(), UntouchedTerminalSettings())) << "the program runs its terminal raw";
  screen.Signal(GetParam());
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{false, 0, GetParam()})) << Describe(status);
  EXPECT_TRUE(GaveTheTerminalBack(screen));
  EXPECT_TRUE(screen.Cursor().visible);
}

INSTANTIATE_TEST_SUITE_P(EndingByDefault, FatalSignal,
                         ::testing::Values(SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGUSR2, SIGSYS, SIGTRAP, SIGABRT,
                                           SIGILL, SIGIO, SIGPWR, SIGSTKFLT, SIGSEGV, SIGBUS),
                         [](const auto& param_info) { return std::string(sigabbrev_np(param_info.param)); });

// The CPU time limit reached for real: the kernel's SIGXCPU, while the program
// reads a device that never ends a line.
TEST(CpuTimeLimit, GivesTheTerminalBackAndEndsBySigxcpu) {
  QuendravilRun run({.lpt1 = {}, .environment = {}, .shell_command = "ulimit -c 0; ulimit -S -t 1; exec \"$Q\""});
  run.WriteFile("zero.ctl", "\\dev\\zero\r\n");
  run.Start();
  run.SelectControlFile("zero.ctl");
  auto& screen = run.Screen();
  const ExitStatus status = run.WaitForExit(std::chrono::seconds(30));
  EXPECT_EQ(status, (ExitStatus{false, 0, SIGXCPU})) << Describe(status);
  EXPECT_TRUE(GaveTheTerminalBack(screen));
  EXPECT_TRUE(screen.Cursor().visible);
}

// Too few descriptors for the keyboard's pipes: the start-up report, status 0.
// Descriptors the test runner left open are closed first, so that the loader still
// finds descriptor 3 free and only the program's own pipes are refused.
TEST(RefusedAtStart, TooFewDescriptorsReportOutOfMemoryAndGiveTheTerminalBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own checks need descriptors of their own (a pipe to probe memory)";
#endif
  QuendravilRun run({.lpt1 = {},
                     .environment = {},
                     .shell_command = "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; ulimit -n 4; exec \"$Q\""});
  run.Launch();
  auto& screen = run.Screen();
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
  EXPECT_TRUE(screen.WaitFor([](const VtScreen& s) {
    for (int row = 1; row <= 25; ++row) {
      if (s.RowText(row).starts_with("Out of memory")) return true;
    }
    return false;
  })) << screen.Dump();
  EXPECT_TRUE(GaveTheTerminalBack(screen));
}

// The program's process id under the job-control shell that started it.
pid_t ChildOf(pid_t shell) {
  for (int tries = 0; tries < 500; ++tries) {
    const std::string children =
        ReadAll("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
    if (!children.empty()) return static_cast<pid_t>(std::stol(children));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// The program stopped from outside under a shell with job control, the shell
// reading a line in the meantime, then brought back with fg: while stopped the
// shell has its settings and a shown cursor; after fg the program is raw again,
// has repainted what the shell wrote over, and takes keys as before.
TEST(StopAndContinue, GivesTheTerminalBackWhileStoppedAndTakesItAgainAfterwards) {
  QuendravilRun run({.lpt1 = {},
                     .environment = {},
                     // The shell's output stands for half a second before fg, so that the
                     // test sees it before the program's repaint replaces it.
                     .shell_command = "exec bash -c 'set -m; \"$0\"; read -r line; printf \"\\033[2J\\033[Hshell\"; "
                                      "sleep 0.5; fg' \"$Q\""});
  run.Start();
  auto& screen = run.Screen();
  ShowsTheEntry(screen, "abc");
  if (HasFatalFailure()) return;
  const pid_t program = ChildOf(screen.Pid());
  ASSERT_GT(program, 0);
  // The harness ends the shell; a program left stopped or running behind it is ended here.
  const std::unique_ptr<const pid_t, void (*)(const pid_t*)> end_program(&program, [](const pid_t* pid) {
    if (kill(*pid, 0) == 0) kill(*pid, SIGKILL);
  });

  ASSERT_EQ(kill(program, SIGTSTP), 0);
  const auto deadline = std::chrono::steady_clock::now() + kScreenTimeout;
  while (!SameSettings(screen.Settings(), UntouchedTerminalSettings()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(GaveTheTerminalBack(screen));
  EXPECT_TRUE(screen.WaitFor([](const VtScreen& s) { return s.Cursor().visible; })) << "cursor hidden while stopped";

  screen.Type("\r");  // the shell's read; it clears the screen, then continues the program
  // Until the shell has written, the screen still shows what the program left at the
  // stop, which would pass for a repaint.
  ASSERT_TRUE(screen.WaitFor([](const VtScreen& s) { return s.RowText(1).find("shell") != std::string::npos; }))
      << "the shell's output\n"
      << screen.Dump();
  ASSERT_TRUE(screen.WaitForText(11, "? abc")) << "repainted after the continue\n" << screen.Dump();
  EXPECT_TRUE(screen.WaitFor([](const VtScreen& s) { return s.RowText(1).find("shell") == std::string::npos; }))
      << screen.Dump();
  EXPECT_TRUE(screen.WaitFor([](const VtScreen& s) { return s.Cursor().visible && s.Cursor().row == 11; }))
      << "the entry's cursor shown again";
  EXPECT_FALSE(SameSettings(screen.Settings(), UntouchedTerminalSettings())) << "raw again";

  screen.Type("d");  // taken at once, without Enter, and shown by the program
  EXPECT_TRUE(screen.WaitForText(11, "? abcd")) << screen.Dump();
  kill(program, SIGTERM);
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 128 + SIGTERM, 0})) << Describe(status) << " (the shell's report of it)";
  EXPECT_TRUE(GaveTheTerminalBack(screen));
}

// Standard input closed and no terminal at all: the entry meets the end of its
// input, as with /dev/null, instead of reading the program's own descriptors.
TEST(ClosedStandardInput, WithoutATerminalIsInputPastEndOfFile) {
  QuendravilRun run({.lpt1 = {}, .environment = {}, .shell_command = "exec setsid -w \"$Q\" <&- >out.txt 2>&1"});
  run.Launch();
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
  const std::string out = ReadAll(run.Dir() / "out.txt");
  EXPECT_NE(out.find("Input past end of file"), std::string::npos) << out;
}

struct IgnoredCase {
  int ignored;
  int ender;  // not ignored: ends the run afterwards
};
void PrintTo(const IgnoredCase& c, std::ostream* out) { *out << sigabbrev_np(c.ignored); }

class IgnoredAtStart : public ::testing::TestWithParam<IgnoredCase> {};

// As nohup leaves SIGHUP: a signal ignored when the program starts stays ignored.
TEST_P(IgnoredAtStart, StaysIgnored) {
  const IgnoredCase& c = GetParam();
  QuendravilRun run({.lpt1 = {},
                     .environment = {},
                     .shell_command = "trap '' " + std::string(sigabbrev_np(c.ignored)) + "; exec \"$Q\""});
  run.Start();
  auto& screen = run.Screen();
  ShowsTheEntry(screen, "ab");
  if (HasFatalFailure()) return;
  screen.Signal(c.ignored);
  screen.Type("c");
  ASSERT_TRUE(screen.WaitForText(11, "? abc")) << "the entry goes on\n" << screen.Dump();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(screen.RowText(11).substr(0, 6), "? abc ") << screen.Dump();
  EXPECT_EQ(screen.RowText(12).find("Break"), std::string::npos) << screen.Dump();
  screen.Signal(c.ender);
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{false, 0, c.ender})) << Describe(status);
  EXPECT_TRUE(GaveTheTerminalBack(screen));
}

INSTANTIATE_TEST_SUITE_P(Inherited, IgnoredAtStart,
                         ::testing::Values(IgnoredCase{SIGHUP, SIGTERM}, IgnoredCase{SIGINT, SIGTERM},
                                           IgnoredCase{SIGQUIT, SIGTERM}, IgnoredCase{SIGTERM, SIGHUP}),
                         [](const auto& param_info) { return std::string(sigabbrev_np(param_info.param.ignored)); });

// A key wait sleeps with no timeout when nothing is due on the screen: a resize
// still reaches it (SIGWINCH wakes it), and so does the return to 80x25, with no
// key typed in between.
TEST(ResizeAtAKeyWait, ShowsTheNoticeAndThenTheScreenAgain) {
  QuendravilRun run;
  run.Start();
  auto& screen = run.Screen();
  screen.Type("abc\r");
  const std::string question = "You want to use abc. Correct (y/n)?";
  ASSERT_TRUE(screen.WaitForText(15, question)) << screen.Dump();
  screen.Resize(20, 60);
  EXPECT_TRUE(screen.WaitForText(1, "QUENDRAVIL needs at least 80x25 (this terminal is 60x20)")) << screen.Dump();
  screen.Resize(25, 80);
  EXPECT_TRUE(screen.WaitForText(15, question)) << screen.Dump();
  screen.Type("n");
  EXPECT_TRUE(screen.WaitForText(10, "Path to and name of control file")) << screen.Dump();
}

// /dev/zero listed: its read never ends a line and never waits, yet the print
// run's status area is shown, and a SIGTERM ends the read by the signal itself
// (not by the watcher's last resort, which exits with a status).
TEST(EndlessDevice, StatusAreaIsShownAndATerminationEndsTheReadByTheSignal) {
  QuendravilRun run;
  run.WriteFile("zero.ctl", "\\dev\\zero\r\n");
  run.Start();
  run.SelectControlFile("zero.ctl");
  auto& screen = run.Screen();
  EXPECT_TRUE(Eventually(screen, [](const VtScreen& s) {
    return StatusAreaProblems(s, "   Printing: \\dev\\zero which is  1  of  1 to print.");
  }));
  const auto sent = std::chrono::steady_clock::now();
  screen.Signal(SIGTERM);
  const ExitStatus status = run.WaitForExit();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  RecordProperty("termination_ms", std::to_string(took.count()));
  EXPECT_EQ(status, (ExitStatus{false, 0, SIGTERM})) << Describe(status) << " after " << took.count() << " ms";
  EXPECT_TRUE(GaveTheTerminalBack(screen));
  EXPECT_TRUE(screen.Cursor().visible);
}

}  // namespace
}  // namespace quendravil::testing
