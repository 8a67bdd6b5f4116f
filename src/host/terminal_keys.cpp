// Reading the terminal's keys. The bytes are read here and pushed into an abstract
// libtermkey instance made for the given terminal type: the decoding is the
// library's, from that type's terminfo, while the reads stay ours (poll first, so
// the input file is never switched to non-blocking behind its other users) and no
// byte is ever written to the terminal behind the painter's back.

#include "host/terminal_keys.h"

#include "host/coarse_clock.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "host/key_table.h"

namespace quendravil::host {
namespace {

// xterm's and tmux's terminfo list Shift-F1 as F13, Ctrl-F1 as F25 and so on, which
// would make libtermkey report the modified function keys as F13 to F63 without
// modifiers. Hiding those entries lets it decode the sequences' modifier
// parameter instead, so Shift-F1 comes as F1 with Shift.
const char* HideHighFunctionKeys(const char* name, const char* value, void*) {
  constexpr std::string_view kPrefix = "key_f";
  if (name == nullptr || std::strncmp(name, kPrefix.data(), kPrefix.size()) != 0) return value;
  const int number = std::atoi(name + kPrefix.size());
  return number >= 13 ? nullptr : value;
}

}  // namespace

TerminalKeys::TerminalKeys(int input_fd, const std::string& terminal_type) : input_fd_(input_fd) {
  termkey_ = termkey_new_abstract(terminal_type.c_str(),
                                  TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_NOSTART);
  if (termkey_ == nullptr) throw std::runtime_error("libtermkey: no instance for terminal type " + terminal_type);
  termkey_hook_terminfo_getstr(termkey_, HideHighFunctionKeys, nullptr);
  // An instance that was never started cannot be destroyed (it crashes): one that
  // fails to start is left behind.
  if (!termkey_start(termkey_)) throw std::runtime_error("libtermkey: cannot start for terminal type " + terminal_type);
  // A terminal whose Backspace sends DEL (7f) under a terminfo that says 08.
  termkey_set_canonflags(termkey_, termkey_get_canonflags(termkey_) | TERMKEY_CANON_DELBS);
}

TerminalKeys::~TerminalKeys() { termkey_destroy(termkey_); }

bool TerminalKeys::LookDue() {
  const auto now = CoarseNow();
  if (!look_now_ && now - last_look_ < kLookInterval) return false;
  look_now_ = false;
  last_look_ = now;
  return true;
}

std::optional<console::Keystroke> TerminalKeys::TakeKeystroke() {
  if (decoded_.empty() && LookDue()) {
    for (int posted = breaks_.Take(); posted > 0; --posted) decoded_.push_back(console::Keystroke::CtrlBreak());
    DecodeKeys();
    while (decoded_.empty() && ReadAvailableBytes()) DecodeKeys();
  } else if (decoded_.empty() && incomplete_since_) {
    DecodeKeys();  // a lone ESC may have become due
  }
  if (decoded_.empty()) return std::nullopt;
  const console::Keystroke key = decoded_.front();
  decoded_.pop_front();
  return key;
}

void TerminalKeys::AwaitInput(std::chrono::milliseconds timeout) {
  if (!decoded_.empty()) return;
  if (incomplete_since_) {
    // Wake when a lone ESC becomes due, not a full idle step later.
    const auto due = *incomplete_since_ + std::chrono::milliseconds(termkey_get_waittime(termkey_));
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
    timeout = std::clamp(left, std::chrono::milliseconds(0), timeout);
  }
  pollfd fds[2] = {{breaks_.ReadFd(), POLLIN, 0}, {input_fd_, POLLIN, 0}};
  // A hung-up input would report itself ready for ever; then only the breaks count.
  const nfds_t count = input_ended_ ? 1 : 2;
  // An interruption by a signal ends the idle early: the caller's wait point decides what it means.
  poll(fds, count, static_cast<int>(timeout.count()));
  look_now_ = true;
}

// One read of whatever has arrived, as much as libtermkey's buffer takes.
// False when nothing was read.
bool TerminalKeys::ReadAvailableBytes() {
  if (input_ended_) return false;
  const std::size_t room = termkey_get_buffer_remaining(termkey_);
  if (room == 0) return false;
  pollfd input = {input_fd_, POLLIN, 0};
  for (;;) {
    const int ready = poll(&input, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    break;
  }
  char bytes[256];
  for (;;) {
    const ssize_t got = read(input_fd_, bytes, std::min(room, sizeof bytes));
    if (got > 0) {
      termkey_push_bytes(termkey_, bytes, static_cast<std::size_t>(got));
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    // End of file, or EIO from a terminal that has hung up.
    input_ended_ = true;
    return false;
  }
}

// Every complete key in libtermkey's buffer, through the host-key table.
void TerminalKeys::DecodeKeys() {
  TermKeyKey key;
  for (;;) {
    TermKeyResult result = termkey_getkey(termkey_, &key);
    if (result == TERMKEY_RES_AGAIN) {
      const auto now = Clock::now();
      if (!incomplete_since_) incomplete_since_ = now;
      if (now - *incomplete_since_ < std::chrono::milliseconds(termkey_get_waittime(termkey_))) return;
      result = termkey_getkey_force(termkey_, &key);
    }
    if (result != TERMKEY_RES_KEY) {
      if (result == TERMKEY_RES_NONE) incomplete_since_.reset();
      return;
    }
    incomplete_since_.reset();
    if (const std::optional<console::Keystroke> pc = PcKeystroke(key)) decoded_.push_back(*pc);
  }
}

}  // namespace quendravil::host
