#pragma once
// Reads the control file into the job list.

#include "batch/run_state.h"
#include "console/console.h"

namespace quendravil::batch {

// Every line of the control file that is not empty becomes the next entry, exactly
// as read, in file order; at most kMaxJobs are stored.
void LoadJobList(console::Console& console, RunState& state);

}  // namespace quendravil::batch
