#pragma once
// The print run: every listed file echoed on the screen and sent to the printer,
// line by line, under its status area; S stops the run, P pauses it.

#include <string>

#include "batch/run_state.h"
#include "console/console.h"

namespace quendravil::batch {

void PrintRun(console::Console& console, RunState& state);

// The whole run's name, a document's title: "QUENDRAVIL CONTROL.FIL", or for files
// named when the program started "QUENDRAVIL: 3 files".
std::string PrintRunTitle(const RunState& state);

// A print job's name for the entry being printed: "QUENDRAVIL CONTROL.FIL: A.TXT
// (2 of 3)", or the run's name before the print run has begun; for files named when
// the program started, "QUENDRAVIL: a.txt (2 of 3)".
std::string PrintJobTitle(const RunState& state);

// A bookmark's name for the entry being printed: "2 of 3: A.TXT"; empty before the
// print run has begun.
std::string PrintEntryName(const RunState& state);

// Blanks rows 10 to 12, shows the pause line on row 11 and waits for any key.
void PausePrompt(console::Console& console);

}  // namespace quendravil::batch
