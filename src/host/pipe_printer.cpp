// Starting the command, writing its input, waiting for its end.
//
// The command starts with the signals that a shell command expects: an empty signal
// mask and the default action for SIGPIPE and the job-control and terminal signals,
// whatever the program itself ignores, so that a pipeline inside the command ends as
// it would from a shell.

#include "host/pipe_printer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

extern char** environ;

namespace quendravil::host {
namespace {

constexpr int kWaitStep_ms = 20;

// posix_spawn's attributes and file actions, released on every way out.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;

  explicit SpawnSetup(int input_fd) {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal_number :
         {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD}) {
      sigaddset(&defaults, signal_number);
    }
    sigset_t no_mask;
    sigemptyset(&no_mask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &no_mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_adddup2(&actions, input_fd, STDIN_FILENO);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

PipePrinter::PipePrinter(std::string command, PrinterWaits waits)
    : command_(std::move(command)), waits_(std::move(waits)) {}

PipePrinter::~PipePrinter() { Close(); }

void PipePrinter::Open() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw console::DeviceError{console::error::kDeviceUnavailable};
  const int read_end = ends[0];
  const int write_end = ends[1];

  pid_t child = -1;
  int spawn_error;
  {
    SpawnSetup setup(read_end);
    std::string shell = "/bin/sh";
    std::string dash_c = "-c";
    char* argv[] = {shell.data(), dash_c.data(), command_.data(), nullptr};
    spawn_error = ::posix_spawn(&child, "/bin/sh", &setup.actions, &setup.attributes, argv, environ);
  }
  ::close(read_end);
  if (spawn_error != 0) {
    ::close(write_end);
    throw console::DeviceError{console::error::kDeviceUnavailable};
  }
  ::fcntl(write_end, F_SETFL, ::fcntl(write_end, F_GETFL) | O_NONBLOCK);
  input_fd_ = write_end;
  child_ = child;
}

void PipePrinter::Write(std::span<const std::uint8_t> bytes) {
  if (input_fd_ < 0) throw console::DeviceError{console::error::kDeviceUnavailable};
  SigpipeHold hold;
  const int error = WriteAll(input_fd_, bytes, waits_);
  if (error == 0) return;
  if (error == EPIPE) hold.Consume();
  throw console::DeviceError{NumberForRefusedWrite(error)};
}

void PipePrinter::Close() noexcept {
  if (input_fd_ >= 0) {
    ::close(input_fd_);  // the command sees the end of its input
    input_fd_ = -1;
  }
  WaitForCommand();
}

void PipePrinter::WaitForCommand() noexcept {
  if (child_ < 0) return;
  bool announced = false;
  int step_ms = 1;  // most commands end at once: look again soon, then less often
  while (true) {
    int status = 0;
    const pid_t done = ::waitpid(child_, &status, WNOHANG);
    if (done == child_) {
      failed_at_close_ = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
      break;
    }
    if (done < 0 && errno != EINTR) break;
    try {
      if (!announced) {
        announced = true;
        if (waits_.before_wait) waits_.before_wait();
      }
      ::poll(nullptr, 0, step_ms);
      step_ms = std::min(2 * step_ms, kWaitStep_ms);
      if (waits_.while_waiting) waits_.while_waiting();
    } catch (...) {
      break;  // the program must end now; the command is left to finish alone
    }
  }
  child_ = -1;
}

}  // namespace quendravil::host
