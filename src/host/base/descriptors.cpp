/*
 * Output goes through a loop that moves past whatever the kernel took and sleeps in poll while a
 * non-blocking descriptor is full.
 */
#include "host/base/descriptors.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace quendravil::host {

bool WriteFully(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(fd, bytes, count);
    if (written > 0) {
      bytes += written;
      count -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      // A signal that cuts the poll short leaves revents at 0, and the write is simply tried
      // again.
      if (poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
      if (ready.revents & (POLLERR | POLLNVAL)) return false;
    } else {
      return false;
    }
  }
  return true;
}

void SetNonBlocking(int fd, bool non_blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, non_blocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

}  // namespace quendravil::host
