#pragma once
// Every wait of the console (for a key, a tone, the title's hold) tells the machine
// underneath that it is waiting: the screen must then be shown exactly, and a request
// from outside to end the program (a terminating signal) must still get through.

namespace quendravil::console {

class WaitPoint {
 public:
  virtual ~WaitPoint() = default;

  // The program is about to wait: what the cells hold is shown now.
  virtual void BeforeWait() = 0;

  // Called at least every few milliseconds while a wait lasts. It keeps the display
  // alive (blinking) and may end the wait by throwing the machine's termination.
  virtual void WhileWaiting() = 0;
};

// For tests and for a machine without a display.
class NoWaitPoint final : public WaitPoint {
 public:
  void BeforeWait() override {}
  void WhileWaiting() override {}
};

}  // namespace quendravil::console
