#pragma once
// Every wait of the program (for a key, a tone, the title's hold, a slow file or
// printer) tells the machine underneath that it is waiting: the screen must then be
// shown exactly, and a request from outside to end the program (a terminating
// signal) must still get through.

#include <algorithm>
#include <chrono>
#include <thread>

namespace quendravil::console {

// The longest a wait goes without looking up: the machine's WhileWaiting comes at
// least this often. Input that a wait watches (a key, a readable device, a printer
// that takes bytes again) ends a step at once, so the step only bounds how late the
// blink, a resize and a request to end are seen, and costs 100 wake-ups a second.
// In milliseconds, as poll(2) takes it. The waits that the wait point can wake (its
// Sleep, and a key wait whose source watches the same wakes) sleep past it instead,
// until they are woken or something is due.
inline constexpr int kWaitStepMs = 10;
// The same step for calls that take seconds (libcups's timeouts).
inline constexpr double kWaitStepSeconds = kWaitStepMs / 1000.0;

// A sleep with nothing due: only what wakes the wait ends it.
inline constexpr std::chrono::milliseconds kUntilWoken = std::chrono::milliseconds::max();

class WaitPoint {
 public:
  virtual ~WaitPoint() = default;

  // The program is about to wait: what the cells hold is shown now.
  virtual void BeforeWait() = 0;

  // Called after each step of a wait: at least every kWaitStepMs, or (for the waits
  // that sleep through Sleep or ForDevice) when woken or when something is due. It
  // keeps the display alive (blinking) and may end the wait by throwing the
  // machine's termination.
  virtual void WhileWaiting() = 0;

  // One step of a fixed pause: sleeps at most `longest`, less when the wait point
  // is woken (a request to end, a resize) or has something due (a frame, a blink).
  virtual void Sleep(std::chrono::milliseconds longest) {
    std::this_thread::sleep_for(std::min(longest, std::chrono::milliseconds(kWaitStepMs)));
  }

  // How a wait on a device (a slow file, a printer that takes nothing) or on the
  // keys sleeps: on the device and on `wake`, a handle of the machine's that is
  // signalled when the wait point is woken (-1: none), for at most `longest`: until
  // something on the display is due, kUntilWoken when nothing is. Without a wake,
  // kWaitStepMs.
  struct DeviceSleep {
    int wake = -1;
    std::chrono::milliseconds longest{kWaitStepMs};
  };
  virtual DeviceSleep ForDevice() { return {}; }
};

// For tests and for a machine without a display.
class NoWaitPoint final : public WaitPoint {
 public:
  void BeforeWait() override {}
  void WhileWaiting() override {}
};

// One wait, in the shape every wait has: BeforeWait once, when the program first
// finds that it must wait, then WhileWaiting after each step of at most
// kWaitStepMs that leaves the wait going on. A device built without a wait point
// (nullptr: alone, in a test) waits silently.
class Waiting {
 public:
  explicit Waiting(WaitPoint* waits) noexcept : waits_(waits) {}

  // Runs `step`, one step of the wait, which returns true when it ended the wait
  // (what was waited for has come); returns that. Throws what the machine throws to
  // end the program.
  template <class WaitStep>
  bool Step(WaitStep&& step) {
    Begin();
    const bool over = step();
    if (!over) Continue();
    return over;
  }

  // A step that someone else took (a library that waited and calls back).
  void Stepped() {
    Begin();
    Continue();
  }

 private:
  void Begin() {
    if (begun_) return;
    begun_ = true;
    if (waits_ != nullptr) waits_->BeforeWait();
  }
  void Continue() {
    if (waits_ != nullptr) waits_->WhileWaiting();
  }

  WaitPoint* waits_;
  bool begun_ = false;
};

}  // namespace quendravil::console
