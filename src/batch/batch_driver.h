#pragma once
// The top level of the program: its fixed sequence of screens, run once.

#include <utility>

#include "batch/run_state.h"
#include "console/console.h"

namespace quendravil::batch {

class BatchDriver {
 public:
  explicit BatchDriver(console::Console& console, RunRequest request = {})
      : console_(console), request_(std::move(request)) {}

  // Runs the whole sequence. It does not return: the program ends inside the
  // completion screen, at the stop key, or through a RunTimeError.
  [[noreturn]] void Run();

  const RunState& State() const { return state_; }

 private:
  console::Console& console_;
  RunRequest request_;
  RunState state_;
};

// Explains the program, takes the control file's name, asks for the Y/N
// confirmation and waits for the printer-ready key.
void SelectControlFile(console::Console& console, RunState& state);

// For files named when the program started: the selection screen as its first step
// draws it (cleared, light green on blue), then its printer-ready line and key.
void ReadyForNamedFiles(console::Console& console);

}  // namespace quendravil::batch
