#pragma once
// The top level of the program: its fixed sequence of screens, run once.

#include "batch/run_state.h"
#include "console/console.h"

namespace quendravil::batch {

class BatchDriver {
 public:
  explicit BatchDriver(console::Console& console) : console_(console) {}

  // Runs the whole sequence. It does not return: the program ends inside the
  // completion screen, at the stop key, or through a RunTimeError.
  [[noreturn]] void Run();

  const RunState& State() const { return state_; }

 private:
  console::Console& console_;
  RunState state_;
};

// Explains the program, takes the control file's name, asks for the Y/N
// confirmation and waits for the printer-ready key.
void SelectControlFile(console::Console& console, RunState& state);

}  // namespace quendravil::batch
