#pragma once
// A Ctrl-Break requested from outside the keyboard: a SIGINT from another process.
// Posting writes one record into a pipe, which is safe inside a signal handler and
// from any thread; the key source polls the pipe's read end beside its input, so a
// wait for keys wakes at once, and turns each record into a CtrlBreak keystroke.
//
// A record carries where in the key source's input the break stands: how many
// bytes of it had been typed when the break came, so that the keys typed before it
// are taken before it.

#include <cstdint>
#include <deque>

namespace quendravil::host {

class BreakPipe {
 public:
  BreakPipe();
  ~BreakPipe();
  BreakPipe(const BreakPipe&) = delete;
  BreakPipe& operator=(const BreakPipe&) = delete;

  // Async-signal-safe. `input_position`: the bytes of the input typed before the
  // break. Breaks posted faster than they are taken (some thousands) may be lost.
  void Post(std::uint64_t input_position = 0) noexcept;

  // How many breaks were posted since the last take.
  int Take() noexcept;
  // The positions of the breaks posted since the last take, appended in the order posted.
  void TakePositions(std::deque<std::uint64_t>& positions);

  int ReadFd() const { return read_fd_; }

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

}  // namespace quendravil::host
