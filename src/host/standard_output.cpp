#include "host/standard_output.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

namespace quendravil::host {

void StandardOutput::Write(const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(fd_, bytes, count);
    if (written > 0) {
      bytes += written;
      count -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EAGAIN) {
      pollfd ready{fd_, POLLOUT, 0};
      poll(&ready, 1, -1);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      // A reader that went away (EPIPE) or a full disk: the text has nowhere to go,
      // and the program goes on as a PC did with output to a full device.
      return;
    }
  }
}

}  // namespace quendravil::host
