#pragma once
// The keyboard of the terminal: the bytes that arrive on the terminal's input,
// decoded for the terminal's type into PC keystrokes. The terminal's modes (raw
// input, no signals from keys) are set by whoever opened it; this source only
// reads, and never changes the file's flags, which it may share with other
// processes.
//
// A lone ESC is a key only once the decoder's wait time has passed without the
// rest of a sequence, so that ESC followed at once by "x" stays Alt-x. The wait
// counts from when the input was last found empty, and what has arrived is read
// before anything held is taken as it stands: a program busy between polls (a
// slow printer line) must not cut a sequence that was waiting all along.
//
// The print run polls after every line. Looking at the terminal costs system calls,
// so a thread of the source's own sleeps in poll() on the input and the posted
// breaks, and raises a flag when either has something: a poll that finds the flag
// down costs one atomic load and no clock. The thread takes nothing: it only says
// when to look, and sleeps again once the keys' side has looked. A key typed while
// a line is printed is seen by the poll after that line.
//
// A break waits behind the keys typed before it, as a keystroke in the PC's buffer
// does, wherever it comes (the program may not look at the keys for a while): the
// bytes already in the terminal's input queue when it is posted count as typed
// before it. They are read and decoded first, a sequence begun among them is taken
// as it stands, and only then does the break follow; nothing typed after it is read
// before it is queued.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <thread>

#include "console/keystroke.h"
#include "host/base/wake.h"
#include "host/keys/break_pipe.h"
#include "host/keys/key_decoder.h"

namespace quendravil::host {

class TerminalKeys final : public console::KeySource {
 public:
  // `input_fd` stays the caller's; `terminal_type` is the TERM of the terminal.
  TerminalKeys(int input_fd, const std::string& terminal_type);
  ~TerminalKeys() override;
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  bool IsConsole() const override { return true; }
  std::optional<console::Keystroke> TakeKeystroke() override;
  void AwaitInput(std::chrono::milliseconds timeout) override;
  std::optional<console::Keystroke> ReadStreamByte() override { return std::nullopt; }

  // Queues a Ctrl-Break (a SIGINT from outside) behind the bytes typed so far.
  // Async-signal-safe, any thread; it may wait a moment for a read in flight.
  void PostCtrlBreak() noexcept;
  // The program has waited (for the printer, say): the next poll looks at the terminal.
  void LookAgain() { look_now_ = true; }
  // AwaitInput also ends when `wake_fd` is readable (the signal watcher's wake), so
  // that a key wait may sleep with no timeout. The descriptor stays the caller's.
  void WakeOn(int wake_fd) { wake_fd_ = wake_fd; }
  // The first `count` bytes of the input came in before the terminal was raw, each
  // Enter among them turned into a line feed (Terminal::CookedKeysAhead): their line
  // feeds are read as the Enter they were.
  void TypedBeforeRawMode(std::size_t count) { cooked_ahead_ = count; }

 private:
  using Clock = std::chrono::steady_clock;

  enum class ReadResult { Bytes, Empty, Full };
  ReadResult ReadAvailableBytes(std::size_t limit);
  void ReadAndDecode();
  void QueueBreaksReached();
  void QueueFirstBreak();
  // The bytes read so far and those waiting in the terminal's queue.
  std::uint64_t InputPosition() const noexcept;
  void ForceIfDue();
  void Watch();  // the watching thread

  int input_fd_;
  KeyDecoder decoder_;
  BreakPipe breaks_;
  std::deque<console::Keystroke> decoded_;
  // Breaks posted and not yet queued, each at the input position it stands at.
  std::deque<std::uint64_t> pending_breaks_;
  std::uint64_t bytes_read_ = 0;
  std::uint64_t cooked_ahead_ = 0;
  // For the poster: bytes_read_ times 2, plus 1 while a read is in flight.
  std::atomic<std::uint64_t> read_mark_{0};
  // When the input was found empty with a sequence begun; unset while bytes keep coming.
  std::optional<Clock::time_point> found_empty_at_;
  bool look_now_ = true;      // after an idle wait, or a wait of the program elsewhere
  bool input_ended_ = false;  // hung up, or the end of a test's pipe
  // Raised by the watching thread when the input or the breaks are readable; it
  // sleeps until the poll that looked lowers it again.
  std::atomic<bool> something_waiting_{false};
  std::atomic<bool> stopping_{false};
  int wake_fd_ = -1;     // what else ends AwaitInput; -1: nothing
  Wake stop_;            // ends the watching thread's poll
  std::thread watcher_;  // last: started once everything it reads is set up
};

}  // namespace quendravil::host
