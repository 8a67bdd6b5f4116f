#pragma once
// A wait point that runs the test's own functions, for counting a device's waits or
// ending one as the machine's termination would.

#include <functional>

#include "console/wait_point.h"

namespace quendravil::testing {

struct WaitHooks final : console::WaitPoint {
  std::function<void()> before_wait;
  std::function<void()> while_waiting;

  void BeforeWait() override {
    if (before_wait) before_wait();
  }
  void WhileWaiting() override {
    if (while_waiting) while_waiting();
  }
};

}  // namespace quendravil::testing
