// Wires the console's parts together: code 7 on the screen waits for the tones.

#include "console/console.h"

#include <chrono>

namespace quendravil::console {
namespace {

ScreenOptions WithBell(ScreenOptions options, std::function<void()> ring_bell) {
  options.ring_bell = std::move(ring_bell);
  return options;
}

}  // namespace

// The bell function uses tones and machine_, which are built after screen, so it must not be
// called while the members are still being constructed. It holds this, which stays valid because a
// Console cannot be copied.
Console::Console(Machine machine)
    : screen(machine.display, WithBell(machine.screen_options,
                                       [this] {
                                         tones.WaitUntilIdle();
                                         machine_.display.Present();
                                         machine_.display.Bell();
                                       })),
      keyboard(machine.keys, screen, machine.waits),
      files(machine.file_system, machine.code_page),
      printer(machine.printer_port),
      tones(machine.speaker, machine.ticks, machine.waits),
      machine_(machine) {}

void Console::RingBellNow() {
  machine_.display.Present();
  machine_.display.Bell();
}

void Console::Hold(std::chrono::milliseconds duration) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + duration;
  machine_.waits.BeforeWait();
  while (Clock::now() < until) {
    // Rounding up keeps a rest of 0.4 ms from becoming a sleep of 0, which would spin. An early
    // wake only goes round the loop again, and a zero duration skips it.
    machine_.waits.Sleep(std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()));
    machine_.waits.WhileWaiting();
  }
}

}  // namespace quendravil::console
