#pragma once
// The machine's side of every wait: before it, the terminal is painted exactly and
// the terminal's keys are looked at again at the next poll; during it, the painter
// keeps blinking, follows a resize and repaints after a stop, and a terminating
// signal ends the wait so that the end sequence can run. The key waits, the fixed
// pauses and the waits on a device sleep in poll() on the signal watcher's wake (and
// the keys, or the device), with a timeout only when the painter has a frame or a
// blink edge due.

#include <poll.h>

#include <algorithm>
#include <chrono>

#include "console/wait_point.h"
#include "host/keys/terminal_keys.h"
#include "host/process/process_signals.h"
#include "host/terminal/terminal_painter.h"

namespace quendravil::host {

class HostWaits final : public console::WaitPoint {
 public:
  // `painter` is null without a screen; `keys` is null when the keys are not the
  // terminal's.
  HostWaits(ProcessSignals& signals, TerminalPainter* painter, TerminalKeys* keys)
      : signals_(signals), painter_(painter), keys_(keys) {}

  void BeforeWait() override {
    signals_.ThrowIfTerminating();
    if (painter_ != nullptr) painter_->Present();
    // A key typed while a slow line was printed is taken right after that line.
    if (keys_ != nullptr) keys_->LookAgain();
  }

  void WhileWaiting() override {
    // Taken before the flags are looked at: a flag raised after this look wakes again.
    signals_.TakeWake();
    signals_.ThrowIfTerminating();
    const bool resized = signals_.TakeResize();
    const bool continued = signals_.TakeContinued();
    if (painter_ == nullptr) return;
    if (resized) painter_->Resized();
    if (continued) painter_->Repaint();
    painter_->Tick();
  }

  // Asleep on the signal watcher's wake until `longest` passes or the painter has
  // something due.
  void Sleep(std::chrono::milliseconds longest) override {
    const std::chrono::milliseconds limit = std::min(longest, UntilPainterDue());
    pollfd wake = {signals_.WakeFd(), POLLIN, 0};
    poll(&wake, 1, limit == console::kUntilWoken ? -1 : static_cast<int>(limit.count()));
  }

  // A wait on a device or on the keys watches the signal watcher's wake beside them
  // (HostMachine wires the terminal's keys to it; the redirected keys take it from
  // here), so it sleeps until the painter has something due.
  DeviceSleep ForDevice() override { return {signals_.WakeFd(), UntilPainterDue()}; }

 private:
  std::chrono::milliseconds UntilPainterDue() const {
    return painter_ != nullptr ? painter_->UntilDue() : console::kUntilWoken;
  }

  ProcessSignals& signals_;
  TerminalPainter* painter_;
  TerminalKeys* keys_;
};

}  // namespace quendravil::host
