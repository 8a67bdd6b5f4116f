#include "host/keys/break_pipe.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace quendravil::host {

BreakPipe::BreakPipe() {
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  read_fd_ = fds[0];
  write_fd_ = fds[1];
}

BreakPipe::~BreakPipe() {
  close(read_fd_);
  close(write_fd_);
}

void BreakPipe::Post() noexcept {
  const int saved_errno = errno;
  const char byte = 'B';
  // A full pipe already holds a break that has not been taken.
  [[maybe_unused]] const ssize_t written = write(write_fd_, &byte, 1);
  errno = saved_errno;
}

int BreakPipe::Take() noexcept {
  int posted = 0;
  char bytes[64];
  for (;;) {
    const ssize_t got = read(read_fd_, bytes, sizeof bytes);
    if (got > 0) {
      posted += static_cast<int>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return posted;
    }
  }
}

}  // namespace quendravil::host
