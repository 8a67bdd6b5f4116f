// Reading the terminal's keys. The reads are ours: poll first, so the input file
// is never switched to non-blocking behind its other users.

#include "host/keys/terminal_keys.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace quendravil::host {

TerminalKeys::TerminalKeys(int input_fd, const std::string& terminal_type)
    : input_fd_(input_fd), decoder_(terminal_type) {
  // Every signal stays with the program's other threads: one that the watching
  // thread took would not end their waits.
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  try {
    watcher_ = std::thread([this] { Watch(); });
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

TerminalKeys::~TerminalKeys() {
  stopping_.store(true);
  stop_.Post();
  something_waiting_.store(false);
  something_waiting_.notify_one();
  watcher_.join();
}

void TerminalKeys::Watch() {
  bool input_open = true;
  while (!stopping_.load()) {
    pollfd fds[3] = {{stop_.Fd(), POLLIN, 0}, {breaks_.ReadFd(), POLLIN, 0}, {input_open ? input_fd_ : -1, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) continue;
    if (fds[0].revents != 0) return;
    if (fds[1].revents == 0 && fds[2].revents == 0) continue;
    // A hung-up input with nothing left to read would report itself ready for ever.
    if ((fds[2].revents & POLLIN) == 0 && (fds[2].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) input_open = false;
    something_waiting_.store(true);
    if (stopping_.load()) return;
    something_waiting_.wait(true);
  }
}

std::optional<console::Keystroke> TerminalKeys::TakeKeystroke() {
  if (decoded_.empty()) {
    const bool flagged = something_waiting_.load(std::memory_order_relaxed);
    const bool look = look_now_ || flagged;
    if (look) {
      look_now_ = false;
      breaks_.TakePositions(pending_breaks_);
    }
    // With a sequence begun, what has arrived is read before it can be taken apart;
    // with a break posted, what was typed before it.
    if (look || decoder_.Incomplete() || !pending_breaks_.empty()) ReadAndDecode();
    // Looked: the watching thread may poll again (and flags at once what is still unread).
    if (flagged) {
      something_waiting_.store(false);
      something_waiting_.notify_one();
    }
    if (decoded_.empty() && decoder_.Incomplete()) ForceIfDue();
  }
  if (decoded_.empty()) return std::nullopt;
  const console::Keystroke key = decoded_.front();
  decoded_.pop_front();
  return key;
}

// Decodes what is buffered, reading more until a key comes or the input is found
// empty; never reads past a posted break.
void TerminalKeys::ReadAndDecode() {
  decoder_.Decode(decoded_);
  for (;;) {
    QueueBreaksReached();
    if (!decoded_.empty()) return;
    std::size_t limit = SIZE_MAX;
    if (!pending_breaks_.empty()) limit = static_cast<std::size_t>(pending_breaks_.front() - bytes_read_);
    const ReadResult read = ReadAvailableBytes(limit);
    if (read == ReadResult::Bytes) {
      found_empty_at_.reset();
      decoder_.Decode(decoded_);
      continue;
    }
    if (!pending_breaks_.empty()) {
      // The bytes counted before the break are not there to read (the terminal hung
      // up, or another reader took them): it waits no longer.
      QueueFirstBreak();
      continue;
    }
    // A full buffer counts as empty input: nothing more can come before the sequence is taken apart.
    if (decoder_.Incomplete() && !found_empty_at_) found_empty_at_ = Clock::now();
    return;
  }
}

// Each break whose position the reads have reached follows every key typed before
// it; a sequence begun before it cannot be finished by what comes after.
void TerminalKeys::QueueBreaksReached() {
  while (!pending_breaks_.empty() && pending_breaks_.front() <= bytes_read_) QueueFirstBreak();
}

void TerminalKeys::QueueFirstBreak() {
  if (decoder_.Incomplete()) {
    decoder_.Force(decoded_);
    found_empty_at_.reset();
  }
  decoded_.push_back(console::Keystroke::CtrlBreak());
  pending_breaks_.pop_front();
}

void TerminalKeys::PostCtrlBreak() noexcept {
  const int saved_errno = errno;
  const std::uint64_t position = InputPosition();
  errno = saved_errno;
  breaks_.Post(position);
}

// Runs on the poster's thread, or in a signal handler. The count of bytes read and
// the terminal's queue are looked at between two looks at the read mark: when the
// mark is the same and no read was in flight, no byte moved from the queue to the
// reads in between. A read in flight is waited out for at most a few milliseconds (a
// handler may have interrupted it on this very thread).
std::uint64_t TerminalKeys::InputPosition() const noexcept {
  constexpr int kTries = 20;
  for (int tries = 1;; ++tries) {
    const std::uint64_t before = read_mark_.load();
    int waiting = 0;
    if (ioctl(input_fd_, FIONREAD, &waiting) != 0 || waiting < 0) waiting = 0;
    const std::uint64_t after = read_mark_.load();
    if ((before == after && (before & 1) == 0) || tries == kTries) {
      return (after >> 1) + static_cast<std::uint64_t>(waiting);
    }
    const timespec pause{0, 200'000};
    nanosleep(&pause, nullptr);
  }
}

// A sequence begun is taken as it stands once the input has stayed empty for the
// decoder's wait time.
void TerminalKeys::ForceIfDue() {
  if (!found_empty_at_ || Clock::now() - *found_empty_at_ < decoder_.WaitTime()) return;
  decoder_.Force(decoded_);
  found_empty_at_.reset();
}

void TerminalKeys::AwaitInput(std::chrono::milliseconds timeout) {
  if (!decoded_.empty()) return;
  if (decoder_.Incomplete()) {
    // Wake when a lone ESC becomes due, not a full idle step later; at once when
    // the input has not been found empty since the sequence began.
    const auto due = found_empty_at_ ? *found_empty_at_ + decoder_.WaitTime() : Clock::now();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
    timeout = std::clamp(left, std::chrono::milliseconds(0), timeout);
  }
  // A hung-up input would report itself ready for ever; then only the breaks and the wake count.
  pollfd fds[3] = {{breaks_.ReadFd(), POLLIN, 0}, {wake_fd_, POLLIN, 0}, {input_ended_ ? -1 : input_fd_, POLLIN, 0}};
  const int timeout_ms =
      timeout >= std::chrono::milliseconds(std::numeric_limits<int>::max()) ? -1 : static_cast<int>(timeout.count());
  // An interruption by a signal ends the idle early: the caller's wait point decides what it means.
  poll(fds, 3, timeout_ms);
  look_now_ = true;
}

// One read of whatever has arrived, as much as the decoder takes and no more than `limit`.
TerminalKeys::ReadResult TerminalKeys::ReadAvailableBytes(std::size_t limit) {
  if (input_ended_) return ReadResult::Empty;
  const std::size_t room = std::min(decoder_.Room(), limit);
  if (room == 0) return ReadResult::Full;
  pollfd input = {input_fd_, POLLIN, 0};
  for (;;) {
    const int ready = poll(&input, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ReadResult::Empty;
    break;
  }
  char bytes[256];
  for (;;) {
    read_mark_.store(bytes_read_ * 2 + 1);
    const ssize_t got = read(input_fd_, bytes, std::min(room, sizeof bytes));
    for (std::uint64_t at = bytes_read_;
         got > 0 && at < cooked_ahead_ && at - bytes_read_ < static_cast<std::uint64_t>(got); ++at) {
      char& byte = bytes[at - bytes_read_];
      if (byte == '\n') byte = '\r';
    }
    if (got > 0) bytes_read_ += static_cast<std::uint64_t>(got);
    read_mark_.store(bytes_read_ * 2);
    if (got > 0) {
      decoder_.Push(std::string_view(bytes, static_cast<std::size_t>(got)));
      return ReadResult::Bytes;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadResult::Empty;
    // End of file, or EIO from a terminal that has hung up.
    input_ended_ = true;
    return ReadResult::Empty;
  }
}

}  // namespace quendravil::host
