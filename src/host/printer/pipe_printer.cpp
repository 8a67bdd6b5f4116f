// Starting the command, writing its input, watching and waiting for its end.
//
// The command starts with the signals that a shell command expects: an empty signal
// mask and the default action for SIGPIPE, SIGXFSZ and the job-control and terminal signals,
// whatever the program itself ignores, so that a pipeline inside the command ends as
// it would from a shell.

#include "host/printer/pipe_printer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "host/base/descriptors.h"
#include "host/base/device_wait.h"

extern char** environ;

namespace quendravil::host {
namespace {

using console::kWaitStepMs;
// Enough of the command's output for its last lines.
constexpr std::size_t kTailBytes = 4096;
constexpr std::size_t kReportedLines = 3;
// How long a command whose input has closed is given for its end to show.
constexpr int kEndSeenWithinMs = 100;

// posix_spawn's attributes and file actions, released on every way out.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;

  SpawnSetup(int input_fd, int output_fd) {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal_number :
         {SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD}) {
      sigaddset(&defaults, signal_number);
    }
    sigset_t no_mask;
    sigemptyset(&no_mask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &no_mask);
    // A group of its own, so that the whole pipeline can be ended at once.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_adddup2(&actions, input_fd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDERR_FILENO);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The last lines of what the command wrote, joined on one line, with control bytes
// shown as '?' so that nothing the command wrote can steer the user's terminal.
std::string LastLines(std::string_view tail) {
  std::vector<std::string_view> lines;
  while (!tail.empty()) {
    const auto newline = tail.find('\n');
    std::string_view line = tail.substr(0, newline);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    tail = newline == std::string_view::npos ? std::string_view() : tail.substr(newline + 1);
  }
  std::string joined;
  const std::size_t first = lines.size() > kReportedLines ? lines.size() - kReportedLines : 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (!joined.empty()) joined += "; ";
    for (const char c : lines[i]) {
      const auto byte = static_cast<unsigned char>(c);
      joined += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
  }
  return joined;
}

}  // namespace

PipePrinter::PipePrinter(std::string command, Options options)
    : command_(std::move(command)), options_(std::move(options)) {}

PipePrinter::~PipePrinter() { Close(); }

void PipePrinter::Open() {
  int input[2];
  if (::pipe2(input, O_CLOEXEC) != 0) {
    throw console::DeviceError{console::error::kDeviceUnavailable, std::strerror(errno)};
  }
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(input[0]);
    ::close(input[1]);
    throw console::DeviceError{console::error::kDeviceUnavailable, std::strerror(error)};
  }

  pid_t child = -1;
  int spawn_error;
  {
    SpawnSetup setup(input[0], output[1]);
    std::string shell = "sh";  // as system() names it, which the shell's messages begin with
    std::string dash_c = "-c";
    char* argv[] = {shell.data(), dash_c.data(), command_.data(), nullptr};
    spawn_error = ::posix_spawn(&child, "/bin/sh", &setup.actions, &setup.attributes, argv, environ);
  }
  ::close(input[0]);
  ::close(output[1]);
  if (spawn_error != 0) {
    ::close(input[1]);
    ::close(output[0]);
    throw console::DeviceError{console::error::kDeviceUnavailable, std::strerror(spawn_error)};
  }
  SetNonBlocking(input[1], true);
  SetNonBlocking(output[0], true);
  input_fd_ = input[1];
  output_fd_ = output[0];
  child_ = child;
  ended_ = false;
  status_ = 0;
  tail_.clear();
  // Without a pidfd (a kernel before 5.3) the looks ask waitpid instead.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  next_look_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitStepMs);
}

void PipePrinter::DrainOutput() {
  char buffer[4096];
  while (output_fd_ >= 0) {
    const ssize_t got = ::read(output_fd_, buffer, sizeof buffer);
    if (got > 0) {
      tail_.append(buffer, static_cast<std::size_t>(got));
      if (tail_.size() > 2 * kTailBytes) tail_.erase(0, tail_.size() - kTailBytes);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return;
    CloseFd(output_fd_);  // the command and everything it started closed it
  }
}

bool PipePrinter::LookAtCommand(bool pidfd_ready) {
  DrainOutput();
  if (ended_ || child_ < 0) return ended_;
  if (pidfd_ >= 0 && !pidfd_ready) {
    pollfd end{.fd = pidfd_, .events = POLLIN, .revents = 0};
    if (::poll(&end, 1, 0) <= 0) return false;
  }
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(child_, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == child_) {
    ended_ = true;
    status_ = status;
    DrainOutput();
  } else if (done < 0) {
    ended_ = true;  // not ours to wait for any more; nothing is known of its status
  }
  return ended_;
}

std::string PipePrinter::EndWords() const {
  if (!ended_) return "was still running at the end; it was left to finish on its own";
  if (WIFSIGNALED(status_)) {
    const int signal_number = WTERMSIG(status_);
    std::string text = "was ended by signal " + std::to_string(signal_number);
    if (const char* name = ::sigabbrev_np(signal_number)) text += std::string(" (SIG") + name + ")";
    return text;
  }
  return "ended with status " + std::to_string(WEXITSTATUS(status_));
}

std::string PipePrinter::LinesWords() const {
  const std::string lines = LastLines(tail_);
  return lines.empty() ? std::string() : ": " + lines;
}

std::string PipePrinter::Describe() const { return "the command " + EndWords() + LinesWords(); }

bool PipePrinter::FailedAtEnd() const { return !ended_ || !WIFEXITED(status_) || WEXITSTATUS(status_) != 0; }

std::string PipePrinter::DescribeClose(const Unread& unread) const {
  if (unread.bytes == 0) return Describe();
  const std::string bytes = std::to_string(unread.bytes) + (unread.bytes == 1 ? " byte" : " bytes");
  std::string text;
  switch (unread.why) {
    case Unread::Why::Ended:
      text = "the command ended without reading " + bytes;
      if (FailedAtEnd()) text += " (it " + EndWords() + ")";
      return text + LinesWords();
    case Unread::Why::Closed:
      text = "the command closed its input without reading " + bytes;
      break;
    case Unread::Why::Stalled: {
      const auto ms = options_.take_wait.count();
      text = "the command read none of the last " + bytes + " for " +
             (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
      break;
    }
  }
  if (FailedAtEnd()) text += "; " + Describe();
  return text;
}

void PipePrinter::AwaitEndAfterInputClosed() {
  // A command closes its input as it exits, a moment before its end can be seen, and
  // its status says more than the closed input does.
  if (pidfd_ >= 0 && !ended_) {
    pollfd end{.fd = pidfd_, .events = POLLIN, .revents = 0};
    ::poll(&end, 1, kEndSeenWithinMs);
  }
  LookAtCommand();
}

bool PipePrinter::ReaderGone() const {
  pollfd input{.fd = input_fd_, .events = 0, .revents = 0};
  return ::poll(&input, 1, 0) > 0 && (input.revents & POLLERR) != 0;
}

long long PipePrinter::BytesInPipe() const {
  int count = 0;
  return ::ioctl(input_fd_, FIONREAD, &count) == 0 && count > 0 ? count : 0;
}

void PipePrinter::RaiseEnded(const char* otherwise) {
  throw console::DeviceError{console::error::kDeviceFault, ended_ ? Describe() : std::string(otherwise)};
}

void PipePrinter::Write(std::span<const std::uint8_t> bytes) {
  if (input_fd_ < 0) throw console::DeviceError{console::error::kDeviceUnavailable};
  if (ended_) RaiseEnded("the command has ended");
  // The clock costs no system call; the look itself is made once per step.
  const auto now = std::chrono::steady_clock::now();
  if (now >= next_look_) {
    next_look_ = now + std::chrono::milliseconds(kWaitStepMs);
    if (LookAtCommand()) RaiseEnded("the command has ended");
    // Everything that held the command's input has closed it: nothing will read what
    // the pipe holds, nor the next line.
    if (ReaderGone()) {
      AwaitEndAfterInputClosed();
      RaiseEnded("the command closed its input");
    }
  }

  console::Waiting waiting(options_.waits);
  while (!bytes.empty()) {
    const ssize_t written = ::write(input_fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EPIPE) {
      LookAtCommand();
      RaiseEnded("the command closed its input");
    }
    if (written == 0 || errno != EAGAIN) {
      const int error = written == 0 ? kTookNothing : errno;
      throw console::DeviceError{NumberForRefusedWrite(error),
                                 error == kTookNothing ? std::string() : std::strerror(error)};
    }
    // The command does not read: wait for it, for its output, or for its end.
    waiting.Step([&] {
      pollfd wanted[3] = {{.fd = input_fd_, .events = POLLOUT, .revents = 0},
                          {.fd = output_fd_, .events = POLLIN, .revents = 0},
                          {.fd = pidfd_, .events = POLLIN, .revents = 0}};
      // Without a pidfd the command's end is looked for every millisecond.
      const int ready = pidfd_ >= 0 ? PollDeviceStep(wanted, options_.waits) : ::poll(wanted, 3, 1);
      const bool ended_now = ready > 0 && (wanted[2].revents & POLLIN) != 0;
      if (LookAtCommand(ended_now) || ended_now) RaiseEnded("the command has ended");
      return false;  // the next write says whether the command reads again
    });
  }
}

void PipePrinter::Close() noexcept {
  // One wait, from the first look at the pipe to the command's end.
  console::Waiting waiting(options_.waits);
  bool terminating = false;
  Unread unread;
  if (child_ >= 0 && input_fd_ >= 0) unread = WaitForInputTaken(waiting, terminating);
  CloseFd(input_fd_);  // the command sees the end of its input
  if (child_ >= 0) {
    WaitForCommand(waiting, terminating);
    if (unread.bytes > 0 || FailedAtEnd()) {
      TellAtClose(options_.report_at_close, [&] { return DescribeClose(unread); });
    }
  }
  CloseFd(output_fd_);
  CloseFd(pidfd_);
  child_ = -1;
}

// The pipe's bytes are counted from the write end (FIONREAD counts the pipe's, from
// either end), which is why this comes before the write end is closed: after that
// nothing tells whether they were read.
PipePrinter::Unread PipePrinter::WaitForInputTaken(console::Waiting& waiting, bool& terminating) noexcept {
  using Clock = std::chrono::steady_clock;
  long long left = BytesInPipe();
  auto taken_last = Clock::now();
  while (left > 0) {
    if (ReaderGone()) {
      AwaitEndAfterInputClosed();
      return {ended_ ? Unread::Why::Ended : Unread::Why::Closed, BytesInPipe()};
    }
    // A command that has ended but left a child of its own holding its input (a
    // pipeline sent to the background) is no failure while that child reads.
    LookAtCommand();
    const auto deadline = taken_last + options_.take_wait;
    const auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left_ms <= 0) return {Unread::Why::Stalled, left};
    try {
      waiting.Step([&] {
        // Reads have no event on the write end; the reader's going has (POLLERR).
        pollfd wanted[3] = {{.fd = input_fd_, .events = 0, .revents = 0},
                            {.fd = output_fd_, .events = POLLIN, .revents = 0},
                            {.fd = ended_ ? -1 : pidfd_, .events = POLLIN, .revents = 0}};
        ::poll(wanted, 3, static_cast<int>(std::min<long long>(left_ms, kWaitStepMs)));
        return false;  // the next count says what was read
      });
    } catch (...) {
      terminating = true;  // the program must end now: the command gets its grace
      return {};
    }
    if (const long long now_left = BytesInPipe(); now_left < left) {
      left = now_left;
      taken_last = Clock::now();
    }
  }
  return {};
}

void PipePrinter::WaitForCommand(console::Waiting& waiting, bool terminating) noexcept {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + (terminating ? options_.grace : options_.close_wait);
  int step_ms = 1;  // without a pidfd: most commands end at once, look again soon
  while (!LookAtCommand()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    const auto step = [&] {
      pollfd wanted[2] = {{.fd = output_fd_, .events = POLLIN, .revents = 0},
                          {.fd = pidfd_, .events = POLLIN, .revents = 0}};
      ::poll(wanted, 2, static_cast<int>(std::min<long long>(left, pidfd_ >= 0 ? kWaitStepMs : step_ms)));
      step_ms = std::min(2 * step_ms, kWaitStepMs);
      return false;  // the next look says whether it has ended
    };
    if (terminating) {
      step();
      continue;
    }
    try {
      waiting.Step(step);
    } catch (...) {
      terminating = true;  // the program must end now: the command gets its grace
      deadline = Clock::now() + options_.grace;
    }
  }
  if (ended_ || !terminating) return;
  ::kill(-child_, SIGTERM);
  // A moment for the group to go, so that the program's end is also the command's.
  const auto gone_by = Clock::now() + options_.grace;
  while (!LookAtCommand() && Clock::now() < gone_by) {
    pollfd end{.fd = pidfd_, .events = POLLIN, .revents = 0};
    ::poll(&end, pidfd_ >= 0 ? 1 : 0, kWaitStepMs);
  }
}

}  // namespace quendravil::host
