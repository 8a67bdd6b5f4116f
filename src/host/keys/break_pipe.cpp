// A record is one write of eight bytes, below PIPE_BUF, so it never comes apart in
// the pipe, and reads of whole records take only whole records.

#include "host/keys/break_pipe.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

namespace quendravil::host {
namespace {

constexpr std::size_t kRecord = sizeof(std::uint64_t);

}  // namespace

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

void BreakPipe::Post(std::uint64_t input_position) noexcept {
  const int saved_errno = errno;
  // A full pipe already holds thousands of breaks that have not been taken.
  [[maybe_unused]] const ssize_t written = write(write_fd_, &input_position, kRecord);
  errno = saved_errno;
}

int BreakPipe::Take() noexcept {
  int posted = 0;
  unsigned char records[64 * kRecord];
  for (;;) {
    const ssize_t got = read(read_fd_, records, sizeof records);
    if (got > 0) {
      posted += static_cast<int>(static_cast<std::size_t>(got) / kRecord);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return posted;
    }
  }
}

void BreakPipe::TakePositions(std::deque<std::uint64_t>& positions) {
  unsigned char records[64 * kRecord];
  for (;;) {
    const ssize_t got = read(read_fd_, records, sizeof records);
    if (got > 0) {
      for (std::size_t at = 0; at + kRecord <= static_cast<std::size_t>(got); at += kRecord) {
        std::uint64_t position = 0;
        std::memcpy(&position, records + at, kRecord);
        positions.push_back(position);
      }
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

}  // namespace quendravil::host
