/*
 * Links libcups's timeout callback to the machine's wait point: Stalled runs inside libcups and
 * keeps a passed deadline or an exception as state, which the caller reads once libcups has
 * returned.
 */
#include "host/printer/libcups_wait.h"

#include <poll.h>

#include <algorithm>
#include <utility>

namespace quendravil::host {

void LibcupsWait::Watch(http_t* http) { httpSetTimeout(http, console::kWaitStepSeconds, &LibcupsWait::Stalled, this); }

void LibcupsWait::Pause(std::chrono::milliseconds longest) {
  // A negative wait becomes 0, since poll takes a negative timeout as no limit.
  const int timeout_ms =
      static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(longest.count(), 0, console::kWaitStepMs));
  waiting_.Step([timeout_ms] {
    ::poll(nullptr, 0, timeout_ms);
    return false;
  });
}

void LibcupsWait::StartDeadline(std::chrono::milliseconds timeout) {
  timed_out_ = false;
  deadline_ = std::chrono::steady_clock::now() + timeout;
}

void LibcupsWait::RethrowFailure() {
  // Emptied before the throw: while failure_ is set, Stalled ends every further wait at once.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void LibcupsWait::EndClose() {
  closing_ = false;
  failure_ = nullptr;
}

// libcups goes on waiting while this returns 1.
int LibcupsWait::Stalled(http_t*, void* self) {
  auto& wait = *static_cast<LibcupsWait*>(self);
  if (wait.failure_) return 0;
  // The deadline stays set after it passes, so later waits end here too until EndDeadline.
  if (wait.deadline_ && std::chrono::steady_clock::now() >= *wait.deadline_) {
    wait.timed_out_ = true;
    return 0;
  }
  try {
    wait.waiting_.Stepped();
    return 1;
  } catch (...) {
    if (!wait.closing_) wait.failure_ = std::current_exception();
    return 0;
  }
}

}  // namespace quendravil::host
