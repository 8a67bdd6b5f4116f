#pragma once
// The machine's side of every wait: before it, the terminal is painted exactly and
// the terminal's keys are looked at again at the next poll; during it, the painter
// keeps blinking, follows a resize and repaints after a stop, and a terminating
// signal ends the wait so that the end sequence can run.

#include "console/wait_point.h"
#include "host/process_signals.h"
#include "host/terminal_keys.h"
#include "host/terminal_painter.h"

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
    signals_.ThrowIfTerminating();
    const bool resized = signals_.TakeResize();
    const bool continued = signals_.TakeContinued();
    if (painter_ == nullptr) return;
    if (resized) painter_->Resized();
    if (continued) painter_->Repaint();
    painter_->Tick();
  }

 private:
  ProcessSignals& signals_;
  TerminalPainter* painter_;
  TerminalKeys* keys_;
};

}  // namespace quendravil::host
