// A reason keyword carries its severity as a suffix ("media-empty-error"); CUPS's own
// keywords ("paused", "media-needed") have none. A printer that only reports a
// condition ("-report", "-warning") still prints, unless it has stopped.

#include "host/printer/ipp_conditions.h"

#include <string_view>

#include "console/run_time_error.h"

namespace quendravil::host {
namespace {

// A reason keyword without its severity suffix, and whether it is an error.
struct Reason {
  std::string_view keyword;
  // True for "-error" alone, so a keyword without a suffix, such as "paused", is no fault by
  // itself.
  bool is_error;
};

// The keyword is a view into the caller's text, which must outlive it. "media-empty-error" loses
// its last six characters and gives {"media-empty", true}.
Reason Split(std::string_view reason) {
  for (const std::string_view suffix : {"-error", "-warning", "-report"}) {
    if (reason.ends_with(suffix)) {
      return {reason.substr(0, reason.size() - suffix.size()), suffix == "-error"};
    }
  }
  return {reason, false};
}

}  // namespace

// Not accepting jobs settles the number before the reasons are read. Otherwise the whole list is
// read before one condition wins: paper over a fault, a fault over a plain stop. With
// "media-empty-warning" a stopped printer gives 27, an idle one 0.
int ConditionFromQueue(const QueueState& queue) {
  if (!queue.accepting_jobs) return console::error::kDeviceTimeout;
  const bool stopped = queue.printer_state == IPP_PSTATE_STOPPED;
  bool media = false;
  bool fault = false;
  std::string_view rest = queue.state_reasons;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const Reason reason = Split(rest.substr(0, comma));
    // The last keyword has no comma after it, so the rest becomes empty and the loop ends. Blanks
    // are not skipped: the list must be joined by bare commas.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (reason.keyword == "media-empty" || reason.keyword == "media-needed") {
      media = media || stopped || reason.is_error;
    } else if (reason.is_error) {
      fault = true;
    }
  }
  if (media) return console::error::kOutOfPaper;
  if (fault) return console::error::kDeviceFault;
  if (stopped) return console::error::kDeviceTimeout;
  return 0;
}

std::string DescribeQueueState(const QueueState& queue) {
  std::string words = !queue.accepting_jobs                       ? "not accepting jobs"
                      : queue.printer_state == IPP_PSTATE_STOPPED ? "stopped"
                                                                  : "taking jobs";
  if (!queue.state_reasons.empty() && queue.state_reasons != "none") words += " (" + queue.state_reasons + ")";
  if (!queue.state_message.empty()) words += ": " + queue.state_message;
  return words;
}

int NumberForRefusedJob(ipp_status_t status) {
  switch (status) {
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
      return console::error::kDeviceTimeout;
    case IPP_STATUS_ERROR_NOT_FOUND:
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
      return console::error::kDeviceUnavailable;
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
      return console::error::kPermissionDenied;
    // CreateJob waits out a busy status itself, so that one does not come here from it.
    default:
      return console::error::kDeviceIoError;
  }
}

bool IsFormFeedLine(std::span<const std::uint8_t> bytes) {
  // The match is exact: a form feed with text around it does not end a job.
  return bytes.size() == 3 && bytes[0] == 0x0C && bytes[1] == 0x0D && bytes[2] == 0x0A;
}

}  // namespace quendravil::host
