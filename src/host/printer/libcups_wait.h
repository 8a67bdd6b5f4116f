// libcups waits for a server or a printer inside its own C frames and calls back
// after every wait step. The callback tells the machine of the wait, so the screen
// stays alive and a termination gets through. The wait point may throw to end the
// program, but an exception must not cross libcups's frames: it is kept, libcups's
// wait is abandoned, and the port rethrows it once libcups has returned. While a
// port closes, such a throw only ends the wait: the close goes on to its end.

#pragma once

#include <cups/cups.h>

#include <chrono>
#include <exception>
#include <optional>

#include "console/wait_point.h"

namespace quendravil::host {

class LibcupsWait {
 public:
  explicit LibcupsWait(console::WaitPoint* waits) : waits_(waits), waiting_(waits) {}
  LibcupsWait(const LibcupsWait&) = delete;
  LibcupsWait& operator=(const LibcupsWait&) = delete;

  // `http`'s waits call back here after every wait step.
  void Watch(http_t* http);
  // A new line's requests: the wait point is told again when they first wait.
  void NewLine() { waiting_ = console::Waiting(waits_); }
  // One wait step between requests (a busy printer asked again), part of the same
  // wait: at most `longest`, and never longer than a wait step.
  void Pause(std::chrono::milliseconds longest);

  // Until EndDeadline, a wait that outlasts `timeout` is ended and TimedOut says so.
  void StartDeadline(std::chrono::milliseconds timeout);
  void EndDeadline() { deadline_.reset(); }
  bool TimedOut() const { return timed_out_; }

  // Whether the wait point threw inside libcups since the last rethrow.
  bool Failed() const { return failure_ != nullptr; }
  void RethrowFailure();

  void BeginClose() { closing_ = true; }
  void EndClose();

 private:
  static int Stalled(http_t* http, void* self);

  console::WaitPoint* waits_;
  console::Waiting waiting_;  // the wait of the request under way
  std::exception_ptr failure_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  bool timed_out_ = false;
  bool closing_ = false;
};

}  // namespace quendravil::host
