#pragma once
// The network printers' jobs, one per listed file, as CUPS and IPP printers share
// them: a job starts at a file's first line (the first one at Open) and ends at its
// form-feed line; the state of the queue or printer is looked at when a job starts
// and once an interval while its document streams; a finished document that the
// server refused is raised at the next line, or reported at the final close.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "host/printer/ipp_conditions.h"

namespace quendravil::host {

class FileJobs {
 public:
  explicit FileJobs(std::chrono::milliseconds check_interval) : check_interval_(check_interval) {}

  // A job's document has opened: the state is next looked at one interval on.
  void Started() {
    document_open_ = true;
    next_check_ = Clock::now() + check_interval_;
  }
  // The open document is finished or given up.
  void Ended() { document_open_ = false; }

  // The refusal of the last finished document, raised with the next line; empty if none.
  std::string TakeRefusal() { return std::exchange(refused_finish_, {}); }

  // Before a line: a file's first line looks at the state and starts its job, later
  // lines look at the state once an interval. Returns whether this line looked, so
  // that the caller flushes it and a fault shows now.
  template <class CheckState, class StartJob>
  bool BeforeLine(CheckState check_state, StartJob start_job) {
    if (!document_open_) {
      check_state();  // a queue stopped since the last job would take the job and hold it
      start_job();
      return false;
    }
    const Clock::time_point now = Clock::now();
    if (now < next_check_) return false;
    next_check_ = now + check_interval_;
    check_state();
    return true;
  }

  // After a line: a form-feed line finishes the job; `finish` returns the server's
  // refusal of the document, kept for the next line.
  template <class FinishJob>
  void AfterLine(std::span<const std::uint8_t> bytes, FinishJob finish) {
    if (IsFormFeedLine(bytes)) refused_finish_ = finish();
  }

  // At the final close: the open document is finished whatever the end, so the job
  // prints what it received. The failure to report: the server's refusal of that
  // document, else of the last finished one; empty if none.
  template <class FinishJob>
  std::string FailureAtClose(FinishJob finish) {
    std::string failure = TakeRefusal();
    if (document_open_) {
      if (std::string refusal = finish(); !refusal.empty()) failure = std::move(refusal);
    }
    return failure;
  }

 private:
  using Clock = std::chrono::steady_clock;

  const std::chrono::milliseconds check_interval_;
  bool document_open_ = false;
  Clock::time_point next_check_{};
  std::string refused_finish_;
};

}  // namespace quendravil::host
