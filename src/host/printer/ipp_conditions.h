#pragma once
// What an IPP printer says of itself, and of a job it refused, as the program's error
// numbers. A CUPS queue and a network printer speak the same IPP, so both ports read
// their printer's state through this one table:
//
//   not accepting jobs, stopped (disabled, paused)             24
//   media-empty / media-needed                                 27
//   another "-error" reason (a printer fault)                  25
//
// and a refused job through NumberForRefusedJob.

#include <cups/ipp.h>

#include <cstdint>
#include <span>
#include <string>

namespace quendravil::host {

// What a printer or a CUPS queue says of its state.
struct QueueState {
  int printer_state = IPP_PSTATE_IDLE;
  bool accepting_jobs = true;
  std::string state_reasons;  // comma-separated keywords, "none" when there are none
  std::string state_message;  // the printer's own words, empty when it gave none
};

// The error number for a queue's state (0 when it takes a job): not accepting jobs
// 24; media empty or needed 27 (on a stopped queue whatever the severity, otherwise
// as an error); another "-error" reason 25; stopped for any other reason 24.
int ConditionFromQueue(const QueueState& queue);

// The state in words for the line after the end: "stopped (paused): Printer paused".
std::string DescribeQueueState(const QueueState& queue);

// The error number for a job the server or printer refused: not accepting 24; no
// such printer or service 68; the user refused 70; anything else 57.
int NumberForRefusedJob(ipp_status_t status);

// The line the print run sends after each file, and a file's own form-feed lines:
// where a job ends.
bool IsFormFeedLine(std::span<const std::uint8_t> bytes);

}  // namespace quendravil::host
