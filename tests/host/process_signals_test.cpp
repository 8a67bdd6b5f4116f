// The process's signals, each in a child process of its own: the faults that stand
// for the run-time library's failures, and the signals from other processes.

#include "host/process_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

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
  for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, static_cast<std::size_t>(got));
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

}  // namespace
}  // namespace quendravil::host
