#pragma once
// Redirected standard input as the keyboard: its bytes are the keys, one at a time,
// read as they are needed and never ahead, so that nothing past the program's last
// read is taken from a stream that others may go on reading. A slow stream (a pipe,
// a device) is waited for; while it is, the screen is shown and the machine's wait
// point is called every few milliseconds, so that a request to end gets through.

#include <chrono>
#include <optional>

#include "console/keystroke.h"
#include "console/wait_point.h"
#include "host/keys/break_pipe.h"

namespace quendravil::host {

class StreamKeys final : public console::KeySource {
 public:
  // `input_fd` stays the caller's. Without a wait point a slow stream is waited for silently.
  explicit StreamKeys(int input_fd, console::WaitPoint* waits = nullptr) : input_fd_(input_fd), waits_(waits) {}

  bool IsConsole() const override { return false; }
  std::optional<console::Keystroke> TakeKeystroke() override;
  void AwaitInput(std::chrono::milliseconds timeout) override;
  std::optional<console::Keystroke> ReadStreamByte() override;

  // Queues a Ctrl-Break (a SIGINT from outside): the next byte read gives way to it.
  // Async-signal-safe, any thread.
  void PostCtrlBreak() noexcept { breaks_.Post(); }

 private:
  bool TakeBreak();

  int input_fd_;
  console::WaitPoint* waits_;
  BreakPipe breaks_;
  int breaks_pending_ = 0;
  bool ended_ = false;
};

}  // namespace quendravil::host
