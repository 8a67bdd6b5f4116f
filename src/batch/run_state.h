#pragma once
// The state of one run, created at start and held by the driver until the end.

#include <string>
#include <vector>

namespace quendravil::batch {

inline constexpr int kMaxJobs = 200;

// How the run was asked for when the program started.
struct RunRequest {
  // The files to print, named when the program started; empty: the control file's
  // name is asked for.
  std::vector<std::string> named_files;
  // The control file and its names are Linux files.
  bool linux_files = false;
};

struct RunState {
  std::string control_file_name;
  // Entries 1 to job_count; slot 0 is never used, as the job numbers count from 1. A
  // control file fills at most kMaxJobs entries; files named when the program
  // started are all taken.
  std::vector<std::string> job_list = std::vector<std::string>(1);
  int job_count = 0;
  // The names of the control file past the job list's capacity, which the run does
  // not print, and the control file's line that holds the first of them (from 1).
  long long names_left_out = 0;
  long long first_left_out_line = 0;
  // The entry being printed, as the screen and the job's title show it.
  std::string current_file_name;
  // The entry being printed, from 1; 0 before the print run's first file.
  int current_entry = 0;
  // The entry being printed has been read to its end: only its form feed is left.
  bool current_file_read = false;
  // The files were named when the program started: no control file.
  bool files_named = false;
  // The entries are Linux files: host paths, read by the Linux rule.
  bool linux_files = false;
};

}  // namespace quendravil::batch
