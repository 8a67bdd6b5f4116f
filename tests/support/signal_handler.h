#pragma once
// Runs code the way a signal handler runs it: `handler` is made SIGUSR1's handler,
// the signal raised on this thread, and the handler that was there put back.

#include <csignal>

namespace quendravil::testing {

// False when the handler could not be set.
inline bool RaiseWithHandler(void (*handler)(int)) {
  struct sigaction action {
  }, previous{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGUSR1, &action, &previous) != 0) return false;
  raise(SIGUSR1);
  sigaction(SIGUSR1, &previous, nullptr);
  return true;
}

}  // namespace quendravil::testing
