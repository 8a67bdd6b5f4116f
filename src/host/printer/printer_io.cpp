// The printers' write loop and refused-write table.

#include "host/printer/printer_io.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

#include "console/line_printer.h"
#include "host/base/device_wait.h"

namespace quendravil::host {

int WriteAll(int fd, std::span<const std::uint8_t> bytes, console::WaitPoint* waits,
             const std::function<void()>& on_stall) {
  console::Waiting waiting(waits);
  bool poll_said_ready = false;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(written));
      poll_said_ready = false;
      continue;
    }
    if (written == 0) return kTookNothing;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return errno;
    // The sink is full: wait for it, letting the machine go on meanwhile.
    if (on_stall) on_stall();
    // A driver without poll support answers "ready" at once; then only the time
    // passing paces the retries. The next write says whether the wait is over.
    waiting.Step([&] {
      if (poll_said_ready) {
        poll_said_ready = false;
        ::poll(nullptr, 0, console::kWaitStepMs);
        return false;
      }
      pollfd wanted{.fd = fd, .events = POLLOUT, .revents = 0};
      PollDeviceStep(std::span(&wanted, 1), waits);
      poll_said_ready = wanted.revents != 0;
      return false;
    });
  }
  return 0;
}

int NumberForRefusedWrite(int error) {
  switch (error) {
    case EPIPE:
      return console::error::kDeviceFault;
    case ENODEV:
    case ENXIO:
      return console::error::kDeviceTimeout;
    case kTookNothing:
      return console::error::kDeviceUnavailable;
    default:
      return console::error::kDeviceIoError;
  }
}

std::string ReasonForRefusedWrite(int error) {
  switch (error) {
    case kTookNothing:
      return "the device took no byte";
    case EPIPE:
      return "the reader went away (" + std::string(std::strerror(error)) + ")";
    default:
      return std::strerror(error);
  }
}

}  // namespace quendravil::host
