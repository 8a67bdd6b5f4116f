#pragma once
// The state of one run, created at start and held by the driver until the end.

#include <array>
#include <string>

namespace quendravil::batch {

inline constexpr int kMaxJobs = 200;

struct RunState {
  std::string control_file_name;
  // Entries 1 to job_count; slot 0 is never used, as the job numbers count from 1.
  std::array<std::string, kMaxJobs + 1> job_list;
  int job_count = 0;
  // The names of the control file past the job list's capacity, which the run does
  // not print, and the control file's line that holds the first of them (from 1).
  long long names_left_out = 0;
  long long first_left_out_line = 0;
  std::string current_file_name;
  // The entry being printed, from 1; 0 before the print run's first file.
  int current_entry = 0;
  // The entry being printed has been read to its end: only its form feed is left.
  bool current_file_read = false;
};

}  // namespace quendravil::batch
