/*
 * Reads a FIFO in measured steps, so that the test decides when the writing program blocks.
 * HoldNext drains what is waiting and then lets the pipe fill, while ReadUntil and ReadToEnd read
 * on through ReadSome. They share received_, which gathers the bytes read from the start, so
 * counts are positions in the whole output.
 */
#include "support/held_printer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

namespace quendravil::testing {

HeldPrinter::HeldPrinter(std::filesystem::path fifo) : path_(std::move(fifo)) {
  if (mkfifo(path_.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category(), "mkfifo");
  // Without O_NONBLOCK this open would wait for a writer to come.
  fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "open fifo");
  const int page = static_cast<int>(sysconf(_SC_PAGESIZE));
  const int size = fcntl(fd_, F_SETPIPE_SZ, page);
  // The kernel may round the size up or refuse it, so the capacity is what it reports.
  capacity_ = static_cast<std::size_t>(size > 0 ? size : fcntl(fd_, F_GETPIPE_SZ));
}

HeldPrinter::~HeldPrinter() { HangUp(); }

void HeldPrinter::HangUp() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool HeldPrinter::ReadSome(std::size_t most, int timeout_ms, bool* ended) {
  pollfd ready{fd_, POLLIN, 0};
  if (poll(&ready, 1, timeout_ms) <= 0) return false;
  char buffer[65536];
  const ssize_t got = read(fd_, buffer, std::min(most, sizeof buffer));
  if (got > 0) {
    received_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  // No data: a writer was there and has gone (poll tells a hang-up only after one came).
  if (got == 0 && (ready.revents & POLLHUP)) *ended = true;
  return false;
}

std::size_t HeldPrinter::HoldNext(std::size_t line_bytes, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto in_pipe = [this] {
    int waiting = 0;
    return ioctl(fd_, FIONREAD, &waiting) == 0 ? static_cast<std::size_t>(waiting) : std::size_t{0};
  };
  bool ended = false;
  if (held_) {
    // The target is fixed before reading: what the released program writes meanwhile stays in the
    // pipe and counts towards the next hold.
    const std::size_t until = received_.size() + in_pipe();
    while (received_.size() < until && !ended && std::chrono::steady_clock::now() < deadline) {
      ReadSome(until - received_.size(), 10, &ended);
    }
  }
  held_ = false;
  // With a capacity of 4096 and lines of 100 bytes, 3996 waiting bytes still leave room; 3997
  // count as held.
  while (capacity_ - std::min(capacity_, in_pipe()) >= line_bytes) {
    // held_ stays false here, so the next call waits without draining first.
    if (ended || std::chrono::steady_clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  held_ = true;
  return received_.size() + in_pipe();
}

std::string HeldPrinter::ReadUntil(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool ended = false;
  while (received_.size() < count && !ended && std::chrono::steady_clock::now() < deadline) {
    ReadSome(count - received_.size(), 10, &ended);
  }
  return received_;
}

std::string HeldPrinter::ReadToEnd(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) ReadSome(SIZE_MAX, 10, &ended);
  // A timeout fails the test but still returns what came.
  EXPECT_TRUE(ended) << "the program did not close LPT1";
  return received_;
}

}  // namespace quendravil::testing
