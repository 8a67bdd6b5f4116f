/*
 * The wake is an eventfd's counter: each Post adds 1, and one read returns the sum and sets it to
 * 0, so three posts need one Take.
 */
#include "host/base/wake.h"

#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

namespace quendravil::host {

Wake::Wake(const char* what) : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), what);
}

Wake::~Wake() { close(fd_); }

void Wake::Post() const noexcept {
  // A signal handler may run between a failed call and the check of its errno.
  const int saved_errno = errno;
  const std::uint64_t one = 1;
  // Only a counter at its limit refuses, and that one is readable already.
  while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {}
  errno = saved_errno;
}

void Wake::Take() const noexcept { DrainCounter(fd_); }

void DrainCounter(int fd) noexcept {
  const int saved_errno = errno;
  std::uint64_t count = 0;
  while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {}
  errno = saved_errno;
}

}  // namespace quendravil::host
