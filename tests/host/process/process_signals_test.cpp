// The process's signals, each in a child process of its own: the program's own
// faults (a stack overflow, an integer divide by zero), the signals from other
// processes, the signals that end the process by default, stops, limits and
// inherited ignores.

#include "host/process/process_signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace quendravil::host {
namespace {

struct ChildRun {
  int status = 0;
  std::string output;
};

// Runs `body` in a forked child whose fault reports go to a pipe; the child's
// exit status and what it wrote there.
ChildRun RunChild(const std::function<void(int report_fd)>& body) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) ADD_FAILURE() << "pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    body(pipe_fds[1]);
    _exit(0);
  }
  close(pipe_fds[1]);
  ChildRun run;
  char buffer[256];
  for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    run.output.append(buffer, static_cast<std::size_t>(got));
  close(pipe_fds[0]);
  waitpid(pid, &run.status, 0);
  return run;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int Recurse(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  return Recurse(depth + 1) + frame[0];
}
#pragma GCC diagnostic pop

TEST(ProcessSignalsTest, StackOverflowReportsR6000AndEndsWith255) {
  const ChildRun run = RunChild([](int report_fd) {
    ProcessSignals signals;
    ProcessSignals::SetFaultCleanup(nullptr, report_fd);
    Recurse(0);
  });
  ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), 255);
  EXPECT_EQ(run.output, "\r\nrun-time error R6000\r\n- stack overflow\r\n");
}

// The processor's own divide, with both operands unknown to the compiler and no
// sanitizer check in front of it, so that it traps.
__attribute__((noinline, no_sanitize("undefined"))) int Divide(int dividend, int divisor) {
  volatile int numerator = dividend;
  volatile int denominator = divisor;
  volatile int quotient = numerator / denominator;
  return quotient;
}

TEST(ProcessSignalsTest, IntegerDivisionTrapReportsR6003AndEndsWith255) {
  const ChildRun run = RunChild([](int report_fd) {
    ProcessSignals signals;
    ProcessSignals::SetFaultCleanup(nullptr, report_fd);
    if (Divide(7, 0) == 0) _exit(1);
  });
  ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), 255);
  EXPECT_EQ(run.output, "\r\nrun-time error R6003\r\n- integer divide by 0\r\n");
}

TEST(ProcessSignalsTest, OtherCrashesKeepTheirOwnSignal) {
  const ChildRun run = RunChild([](int report_fd) {
    ProcessSignals signals;
    ProcessSignals::SetFaultCleanup(nullptr, report_fd);
    raise(SIGSEGV);  // no fault address near the stack
  });
  ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status;
  EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
  EXPECT_EQ(run.output, "");
}

bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(ProcessSignalsTest, SignalsFromOtherProcessesReachTheWaitsAndTheKeyboard) {
  const ChildRun run = RunChild([](int report_fd) {
    std::string seen;
    {
      ProcessSignals signals;
      std::atomic<int> breaks{0};
      signals.OnBreak([&breaks] { ++breaks; });
      kill(getpid(), SIGINT);
      if (WaitUntil([&] { return breaks.load() == 1; })) seen += "break ";
      kill(getpid(), SIGWINCH);
      if (WaitUntil([&] { return signals.TakeResize(); })) seen += "resize ";
      signals.ThrowIfTerminating();
      kill(getpid(), SIGTERM);
      if (WaitUntil([&] { return signals.Termination() == SIGTERM; })) seen += "term ";
      try {
        signals.ThrowIfTerminating();
      } catch (const TerminationRequest& request) {
        if (request.signal_number == SIGTERM) seen += "thrown ";
      }
      signals.Finished();
      signals.ThrowIfTerminating();  // once the end has run, nothing more is thrown
    }
    if (write(report_fd, seen.data(), seen.size()) < 0) _exit(3);
    ProcessSignals::EndBySignal(SIGTERM);
  });
  EXPECT_EQ(run.output, "break resize term thrown ");
  ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status;
  EXPECT_EQ(WTERMSIG(run.status), SIGTERM) << "the process ends by the signal that asked for the end";
}

int grace_report_fd = -1;
void NoteRestoredForGrace() {
  if (write(grace_report_fd, "restored ", 9) < 0) _exit(3);
}

bool Readable(int fd) {
  pollfd ready = {fd, POLLIN, 0};
  return poll(&ready, 1, 0) == 1;
}

// The waits sleep on the wake descriptor: every signal that a wait must see makes it
// readable, and it stays quiet until one comes.
TEST(ProcessSignalsTest, TheWakeComesWithEachSignalAWaitMustSee) {
  const ChildRun run = RunChild([](int report_fd) {
    std::string seen;
    {
      ProcessSignals signals;
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      seen += Readable(signals.WakeFd()) ? "early " : "quiet ";
      for (const int signal_number : {SIGWINCH, SIGCONT, SIGTERM}) {
        signals.TakeWake();
        kill(getpid(), signal_number);
        if (WaitUntil([&] { return Readable(signals.WakeFd()); }))
          seen += std::string(sigabbrev_np(signal_number)) + " ";
      }
      signals.TakeWake();
      seen += Readable(signals.WakeFd()) ? "still" : "taken";
      signals.Finished();
    }
    if (write(report_fd, seen.data(), seen.size()) < 0) _exit(3);
  });
  EXPECT_EQ(run.output, "quiet WINCH CONT TERM taken");
  EXPECT_TRUE(WIFEXITED(run.status)) << "status " << run.status;
}

// A termination that no wait takes (a read that never returns) is ended by the
// watcher once the orderly end's grace is over, by the signal, and not before.
TEST(ProcessSignalsTest, ATerminationNoWaitTakesEndsTheProcessAfterTheGrace) {
  const auto sent = std::chrono::steady_clock::now();
  const ChildRun run = RunChild([](int report_fd) {
    grace_report_fd = report_fd;
    ProcessSignals::SetFaultCleanup(&NoteRestoredForGrace, report_fd);
    ProcessSignals signals;
    kill(getpid(), SIGTERM);
    for (;;) pause();
  });
  const auto took = std::chrono::steady_clock::now() - sent;
  EXPECT_EQ(run.output, "restored ");
  ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status;
  EXPECT_EQ(WTERMSIG(run.status), SIGTERM);
  EXPECT_GE(took, std::chrono::milliseconds(2900)) << "the grace is 3 s";
}

// The fault cleanup stands in for the terminal's restore: it leaves a word in the
// report pipe, from inside the signal handler.
int cleanup_fd = -1;
void NoteRestored() {
  if (write(cleanup_fd, "restored ", 9) < 0) _exit(3);
}
void NoteGivenBack() {
  if (write(cleanup_fd, "given-back ", 11) < 0) _exit(3);
}
bool NoteTakenAgain() {
  if (write(cleanup_fd, "taken-again ", 12) < 0) _exit(3);
  return true;
}

std::string SignalName(int signal_number) {
  if (const char* name = sigabbrev_np(signal_number)) return name;
  return "RT" + std::to_string(signal_number - SIGRTMIN);
}

class EndingByDefault : public ::testing::TestWithParam<int> {};

TEST_P(EndingByDefault, GivesTheTerminalBackThenEndsByTheSignal) {
  const int signal_number = GetParam();
  const ChildRun run = RunChild([signal_number](int report_fd) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    ProcessSignals signals;
    cleanup_fd = report_fd;
    ProcessSignals::SetFaultCleanup(&NoteRestored, report_fd);
    kill(getpid(), signal_number);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    _exit(4);
  });
  ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status;
  EXPECT_EQ(WTERMSIG(run.status), signal_number);
  EXPECT_EQ(run.output, "restored ");
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingByDefault,
                         ::testing::Values(SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGUSR2, SIGSYS, SIGTRAP, SIGABRT,
                                           SIGILL, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX),
                         [](const auto& param_info) { return SignalName(param_info.param); });

TEST(ProcessSignalsTest, AnUncaughtExceptionGivesTheTerminalBackBeforeTheAbort) {
  const ChildRun run = RunChild([](int report_fd) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    close(STDERR_FILENO);  // the usual report of the exception is not wanted here
    ProcessSignals signals;
    cleanup_fd = report_fd;
    ProcessSignals::SetFaultCleanup(&NoteRestored, report_fd);
    std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
  });
  ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status;
  EXPECT_EQ(WTERMSIG(run.status), SIGABRT);
  EXPECT_TRUE(run.output.starts_with("restored ")) << run.output;
}

class IgnoredAtStart : public ::testing::TestWithParam<int> {};

// As nohup leaves SIGHUP: the watcher does not take a signal ignored at start.
TEST_P(IgnoredAtStart, StaysIgnored) {
  const int signal_number = GetParam();
  const ChildRun run = RunChild([signal_number](int report_fd) {
    signal(signal_number, SIG_IGN);
    std::string seen;
    {
      ProcessSignals signals;
      std::atomic<int> breaks{0};
      signals.OnBreak([&breaks] { ++breaks; });
      kill(getpid(), signal_number);
      kill(getpid(), SIGWINCH);  // taken after the first, in the order sent
      if (WaitUntil([&] { return signals.TakeResize(); })) seen += "resize ";
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      seen += "termination " + std::to_string(signals.Termination()) + " breaks " + std::to_string(breaks.load());
    }
    struct sigaction found {};
    sigaction(signal_number, nullptr, &found);
    if (found.sa_handler == SIG_IGN) seen += " ignored";
    if (write(report_fd, seen.data(), seen.size()) < 0) _exit(3);
  });
  EXPECT_EQ(run.output, "resize termination 0 breaks 0 ignored");
  ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status;
}

INSTANTIATE_TEST_SUITE_P(Inherited, IgnoredAtStart, ::testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP),
                         [](const auto& param_info) { return std::string(sigabbrev_np(param_info.param)); });

TEST(ProcessSignalsTest, AWritePastTheFileSizeLimitFailsWithEfbigInsteadOfEndingTheProcess) {
  char path[] = "/tmp/quendravil-fsize-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  unlink(path);
  const ChildRun run = RunChild([fd](int report_fd) {
    ProcessSignals signals;
    const rlimit small{4096, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &small);
    const std::string block(8192, 'x');
    const ssize_t first = write(fd, block.data(), block.size());
    const ssize_t second = write(fd, block.data(), block.size());
    const std::string seen =
        std::to_string(first) + " " + std::to_string(second) + " " + (errno == EFBIG ? "EFBIG" : "?");
    if (write(report_fd, seen.data(), seen.size()) < 0) _exit(3);
  });
  close(fd);
  EXPECT_EQ(run.output, "4096 -1 EFBIG");
  ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status;
}

TEST(OpenClosedStandardDescriptors, OpensTheClosedOnesOnDevNullAndLeavesTheOthers) {
  const ChildRun run = RunChild([](int report_fd) {
    const int kept = dup(report_fd);
    dup2(kept, STDOUT_FILENO);  // descriptor 1 stays open and stays the pipe
    close(STDIN_FILENO);
    close(STDERR_FILENO);
    OpenClosedStandardDescriptors();
    struct stat null_device {};
    stat("/dev/null", &null_device);
    std::string seen;
    for (int fd : {STDIN_FILENO, STDERR_FILENO}) {
      struct stat found {};
      const bool is_null = fstat(fd, &found) == 0 && found.st_rdev == null_device.st_rdev && S_ISCHR(found.st_mode);
      seen += is_null ? "null " : "other ";
    }
    struct stat out {};
    struct stat report {};
    fstat(STDOUT_FILENO, &out);
    fstat(report_fd, &report);
    seen += out.st_ino == report.st_ino ? "kept " : "changed ";
    char byte;
    seen += read(STDIN_FILENO, &byte, 1) == 0 ? "empty" : "not-empty";
    if (write(report_fd, seen.data(), seen.size()) < 0) _exit(3);
  });
  EXPECT_EQ(run.output, "null null kept empty");
}

// A stop from outside: the terminal is given back before the process stops, taken
// again when it continues, and the waits are told to repaint. Where the kernel does
// not stop the process (a process group without a shell), the same happens at once.
TEST(ProcessSignalsTest, StopGivesTheTerminalBackAndTheContinueTakesItAgain) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    ProcessSignals signals;
    cleanup_fd = pipe_fds[1];
    ProcessSignals::SetStopCleanup(&NoteGivenBack, &NoteTakenAgain);
    kill(getpid(), SIGTSTP);
    const bool continued = WaitUntil([&] { return signals.TakeContinued(); });
    if (write(pipe_fds[1], continued ? "continued" : "not-continued", continued ? 9 : 13) < 0) _exit(3);
    _exit(0);
  }
  close(pipe_fds[1]);
  int status = 0;
  bool stopped = false;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  if (WIFSTOPPED(status)) {
    stopped = true;
    EXPECT_EQ(WSTOPSIG(status), SIGTSTP) << "stopped by the signal that asked for it";
    kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
  }
  std::string output;
  char buffer[256];
  for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    output.append(buffer, static_cast<std::size_t>(got));
  close(pipe_fds[0]);
  EXPECT_TRUE(output.starts_with("given-back taken-again ")) << output << (stopped ? " (stopped)" : " (not stopped)");
  EXPECT_TRUE(output.ends_with("continued") && !output.ends_with("not-continued")) << output;
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
}

}  // namespace
}  // namespace quendravil::host
