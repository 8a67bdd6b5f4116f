#pragma once
// The machine's side of every wait: before it, the terminal is painted exactly;
// during it, the painter keeps blinking, follows a resize, repaints after a stop,
// and a terminating
// signal ends the wait so that the end sequence can run.

#include <functional>

#include "console/wait_point.h"
#include "host/process_signals.h"

namespace quendravil::host {

struct DisplayHooks {
  std::function<void()> present;  // paint everything now
  std::function<void()> tick;     // a due frame, the blink
  std::function<void()> resized;  // the terminal changed its size
  std::function<void()> repaint;  // others used the terminal while the process was stopped
};

class HostWaits final : public console::WaitPoint {
 public:
  HostWaits(ProcessSignals& signals, DisplayHooks display) : signals_(signals), display_(std::move(display)) {}

  void BeforeWait() override {
    signals_.ThrowIfTerminating();
    if (display_.present) display_.present();
    if (look_for_keys_) look_for_keys_();
  }

  // After any wait the keyboard is looked at again at its next poll, so that a key
  // typed while a slow line was printed is taken right after that line.
  void OnWait(std::function<void()> look_for_keys) { look_for_keys_ = std::move(look_for_keys); }

  void WhileWaiting() override {
    signals_.ThrowIfTerminating();
    if (signals_.TakeResize() && display_.resized) display_.resized();
    if (signals_.TakeContinued() && display_.repaint) display_.repaint();
    if (display_.tick) display_.tick();
  }

 private:
  ProcessSignals& signals_;
  DisplayHooks display_;
  std::function<void()> look_for_keys_;
};

}  // namespace quendravil::host
