// The job list loader. The control file is read whole and closed before anything
// is printed. A control file with more non-empty lines than the list holds keeps
// the first kMaxJobs names; reading stops there, since nothing after them could be
// printed, and the run prints those.

#include "batch/job_list.h"

namespace quendravil::batch {

namespace {
constexpr int kControlFile = 1;
}

void LoadJobList(console::Console& console, RunState& state) {
  auto& files = console.files;
  files.OpenForInput(state.control_file_name, kControlFile);
  int next_entry = 1;
  while (next_entry <= kMaxJobs && !files.AtEnd(kControlFile)) {
    std::string line = files.ReadLine(kControlFile);
    if (!line.empty()) {
      state.job_list[next_entry] = std::move(line);
      ++next_entry;
    }
  }
  files.CloseFile(kControlFile);
  state.job_count = next_entry - 1;
}

}  // namespace quendravil::batch
