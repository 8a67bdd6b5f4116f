#pragma once
// Reads the control file into the job list.

#include <string>

#include "batch/run_state.h"
#include "console/console.h"

namespace quendravil::batch {

// Every line of the control file that is not empty becomes the next entry, exactly
// as read, in file order; at most kMaxJobs are stored, and the names past them are
// counted.
void LoadJobList(console::Console& console, RunState& state);

// What the user is told after the end of names the job list could not hold: how
// many and from which line on; empty when it held every name.
std::string LeftOutNamesText(const RunState& state);

}  // namespace quendravil::batch
