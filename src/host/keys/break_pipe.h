#pragma once
// A Ctrl-Break requested from outside the keyboard: a SIGINT from another process.
// Posting writes one byte into a pipe, which is safe inside a signal handler and
// from any thread; the key source polls the pipe's read end beside its input, so a
// wait for keys wakes at once, and turns each byte into a CtrlBreak keystroke.

namespace quendravil::host {

class BreakPipe {
 public:
  BreakPipe();
  ~BreakPipe();
  BreakPipe(const BreakPipe&) = delete;
  BreakPipe& operator=(const BreakPipe&) = delete;

  // Async-signal-safe. Breaks posted faster than they are taken may merge.
  void Post() noexcept;

  // How many breaks were posted since the last call.
  int Take() noexcept;

  int ReadFd() const { return read_fd_; }

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

}  // namespace quendravil::host
