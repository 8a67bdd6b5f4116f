// Reading redirected standard input byte by byte. Every read is one byte, after a
// poll that also watches the break pipe: a regular file is always ready, a pipe or
// device only when a byte has come. The end of the stream, and a read error,
// leave it exhausted for good.

#include "host/keys/stream_keys.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "host/base/device_wait.h"

namespace quendravil::host {

bool StreamKeys::TakeBreak() {
  breaks_pending_ += breaks_.Take();
  if (breaks_pending_ == 0) return false;
  --breaks_pending_;
  return true;
}

std::optional<console::Keystroke> StreamKeys::TakeKeystroke() {
  if (TakeBreak()) return console::Keystroke::CtrlBreak();
  return std::nullopt;
}

// The wait point's wake ends the idle too, so a key wait may sleep until the screen
// has something due.
void StreamKeys::AwaitInput(std::chrono::milliseconds timeout) {
  const int wake = waits_ != nullptr ? waits_->ForDevice().wake : -1;
  pollfd fds[3] = {{breaks_.ReadFd(), POLLIN, 0}, {wake, POLLIN, 0}, {ended_ ? -1 : input_fd_, POLLIN, 0}};
  poll(fds, 3, timeout == console::kUntilWoken ? -1 : static_cast<int>(timeout.count()));
}

std::optional<console::Keystroke> StreamKeys::ReadStreamByte() {
  if (TakeBreak()) return console::Keystroke::CtrlBreak();
  if (ended_) return std::nullopt;
  console::Waiting waiting(waits_);
  // The first look does not wait. Without a wait point the wait after it needs no
  // steps: it lasts until a byte or a break comes.
  bool first_look = true;
  for (;;) {
    pollfd fds[2] = {{breaks_.ReadFd(), POLLIN, 0}, {input_fd_, POLLIN, 0}};
    int ready = 0;
    if (first_look) {
      ready = poll(fds, 2, 0);
    } else if (waits_ == nullptr) {
      ready = poll(fds, 2, -1);
    } else {
      waiting.Step([&] {
        ready = PollDeviceStep(fds, waits_);
        return fds[0].revents != 0 || fds[1].revents != 0;
      });
    }
    first_look = false;
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (fds[0].revents & POLLIN) && TakeBreak()) return console::Keystroke::CtrlBreak();
    if (ready > 0 && fds[1].revents != 0) {
      unsigned char byte = 0;
      const ssize_t got = read(input_fd_, &byte, 1);
      if (got == 1) return console::Keystroke::Character(byte);
      if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      break;  // the end of the stream, or an error that ends it
    }
    // Nothing yet, a timeout or a signal: the program is waiting.
  }
  ended_ = true;
  return std::nullopt;
}

}  // namespace quendravil::host
