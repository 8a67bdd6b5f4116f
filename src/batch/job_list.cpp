// The job list loader. The control file is read whole and closed before anything
// is printed. A control file with more non-empty lines than the list holds keeps
// the first kMaxJobs names; reading stops there, since nothing after them could be
// printed, and the run prints those.

#include "batch/job_list.h"

#include <iterator>

namespace quendravil::batch {

namespace {
constexpr int kControlFile = 1;
}

void LoadJobList(console::Console& console, RunState& state) {
  auto& files = console.files;
  files.OpenForInput(state.control_file_name, kControlFile,
                     state.linux_files ? console::kLinuxControlFile : console::kDosControlFile);
  state.job_list.assign(1, std::string());
  int next_entry = 1;
  while (next_entry <= kMaxJobs && !files.AtEnd(kControlFile)) {
    std::string line = files.ReadLine(kControlFile);
    if (!line.empty()) {
      state.job_list.push_back(std::move(line));
      ++next_entry;
    }
  }
  files.CloseFile(kControlFile);
  state.job_count = next_entry - 1;
}

void CheckJobList(console::Console& console, const RunState& state) {
  for (int entry = 1; entry <= state.job_count; ++entry) {
    console.files.CheckForInput(state.job_list[entry], console::kLinuxTextFile);
  }
}

void TakeNamedFiles(RunState& state, std::vector<std::string> files) {
  state.files_named = true;
  state.job_count = static_cast<int>(files.size());
  state.job_list.assign(1, std::string());
  state.job_list.insert(state.job_list.end(), std::make_move_iterator(files.begin()),
                        std::make_move_iterator(files.end()));
}

}  // namespace quendravil::batch
