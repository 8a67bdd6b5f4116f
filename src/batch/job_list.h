#pragma once
// Reads the control file into the job list.

#include <string>
#include <vector>

#include "batch/run_state.h"
#include "console/console.h"

namespace quendravil::batch {

// Every line of the control file that is not empty becomes the next entry, exactly
// as read, in file order; at most kMaxJobs are stored, and the names past them are
// counted. With linux_files the control file is read as a Linux file.
void LoadJobList(console::Console& console, RunState& state);

// Linux names are looked at before anything is printed: each entry is checked as its
// open would check it, and the first that cannot be opened ends the run with its
// error.
void CheckJobList(console::Console& console, const RunState& state);

// The files named when the program started, all of them, in the order given.
void TakeNamedFiles(RunState& state, std::vector<std::string> files);

// What the user is told after the end of names the job list could not hold: how
// many and from which line on; empty when it held every name.
std::string LeftOutNamesText(const RunState& state);

}  // namespace quendravil::batch
