// The job list loader. The control file is read whole and closed before anything
// is printed. A control file with more non-empty lines than the list holds keeps
// the first kMaxJobs names, and the run prints those; the rest is read only to be
// counted, line by line without keeping a byte, so that the user learns after the
// end how many names were not printed and where they begin. A line past the
// capacity may be of any length: it is never a name the run uses.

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
  long long line_number = 0;
  long long left_out = 0;
  long long first_left_out_line = 0;
  while (!files.AtEnd(kControlFile)) {
    ++line_number;
    if (next_entry > kMaxJobs) {
      if (files.SkipLine(kControlFile)) {
        if (left_out == 0) first_left_out_line = line_number;
        ++left_out;
      }
      continue;
    }
    std::string line = files.ReadLine(kControlFile);
    if (!line.empty()) {
      state.job_list.push_back(std::move(line));
      ++next_entry;
    }
  }
  files.CloseFile(kControlFile);
  state.job_count = next_entry - 1;
  state.names_left_out = left_out;
  state.first_left_out_line = first_left_out_line;
}

std::string LeftOutNamesText(const RunState& state) {
  if (state.names_left_out == 0) return {};
  const bool one = state.names_left_out == 1;
  return "not every listed file was printed: " + std::to_string(state.names_left_out) + (one ? " name" : " names") +
         " of the control file \"" + state.control_file_name + "\", from line " +
         std::to_string(state.first_left_out_line) + " on, " + (one ? "was" : "were") +
         " left out (the job list holds " + std::to_string(kMaxJobs) + " names)";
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
