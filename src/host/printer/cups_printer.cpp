// The job's life on the server, the state checks, and the table from CUPS's answers
// to the program's error numbers:
//
//   no server, no such destination, the destination gone      68
//   not accepting jobs, stopped (disabled, paused)             24
//   media-empty / media-needed                                 27
//   another "-error" reason (a printer fault)                  25
//   the server refuses the user                                70
//   a refused request or write                                 57
//   a finished document that the server did not take           25
//
// libcups gathers the document's bytes in its 32 KB buffer before it sends a chunk;
// the port lets it, and flushes at each state check, so the spool trails the run by at
// most that buffer or that second. Nothing is lost by it: CUPS releases a document to
// the printer only once it is finished, which the form-feed line after each file and
// every end of the program do (Close), buffer included. The server's answer to each
// finished document is looked at: a refusal during the run is raised at the next
// line as a printer fault, one at the final close is told to the owner for the line
// after the end. Flushing after each line would cost a request per line,
// ten times the time of the whole run (measured: 2,000,000 lines in 9.9 s against 0.9 s).
//
// libcups's waits for the server go through the machine's wait point (libcups_wait.h).

#include "host/printer/cups_printer.h"

#include <poll.h>
#include <sys/socket.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quendravil::host {
namespace {

constexpr int kCreateAttempts = 4;
// A moment for the busy server before a Create-Job is tried again.
constexpr int kCreateRetryPauseMs = 20;
constexpr int kConnectTimeoutMs = 30000;

http_t* ConnectToServer() {
  return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectTimeoutMs, nullptr);
}

// The destination's options, freed on every way out.
struct Destination {
  cups_dest_t* dest = nullptr;
  ~Destination() {
    if (dest) cupsFreeDests(1, dest);
  }
  const char* Option(const char* name) const { return cupsGetOption(name, dest->num_options, dest->options); }
};

QueueState StateOf(const Destination& destination) {
  QueueState queue;
  if (const char* state = destination.Option("printer-state")) queue.printer_state = std::atoi(state);
  if (const char* accepting = destination.Option("printer-is-accepting-jobs")) {
    queue.accepting_jobs = std::string_view(accepting) != "false";
  }
  if (const char* reasons = destination.Option("printer-state-reasons")) queue.state_reasons = reasons;
  return queue;
}

bool IsRawQueue(const cups_dest_t* dest) {
  const char* make_and_model = cupsGetOption("printer-make-and-model", dest->num_options, dest->options);
  return make_and_model && std::string_view(make_and_model) == "Local Raw Printer";
}

// The document a queue with a driver gets: the pages as a PDF on the queue's default
// paper (its media-default, or its driver's default size), else the system's. A queue
// whose filters take no PDF but take text (an old text-only driver) gets UTF-8 text,
// which it would otherwise refuse as an unsupported format.
DocumentFormat DriverQueueFormat(http_t* http, cups_dest_t* dest, const std::function<PaperSize()>& system_paper) {
  DocumentFormat format;
  format.kind = DocumentKind::Pdf;
  cups_dinfo_t* info = cupsCopyDestInfo(http, dest);
  if (info == nullptr) {
    format.paper = system_paper();
    return format;
  }
  if (ipp_attribute_t* formats = cupsFindDestSupported(http, dest, info, "document-format")) {
    if (!ippContainsString(formats, "application/pdf") && ippContainsString(formats, CUPS_FORMAT_TEXT)) {
      format.kind = DocumentKind::Utf8Text;
    }
  }
  cups_size_t size{};
  if (cupsGetDestMediaDefault(http, dest, info, 0, &size) && size.width > 0 && size.length > 0) {
    format.paper = PaperSize{size.media, size.width * 72.0 / 2540.0, size.length * 72.0 / 2540.0};
  } else {
    format.paper = system_paper();
  }
  cupsFreeDestInfo(info);
  return format;
}

}  // namespace

DocumentFormat QueueFormat(http_t* http, cups_dest_t* dest, const std::function<PaperSize()>& system_paper) {
  return IsRawQueue(dest) ? DocumentFormat{} : DriverQueueFormat(http, dest, system_paper);
}

CupsPrinter::CupsPrinter(std::string destination, Options options)
    : options_(std::move(options)), wait_(options_.waits), jobs_(options_.check_interval) {
  const auto slash = destination.find('/');
  name_ = destination.substr(0, slash);
  if (slash != std::string::npos) instance_ = destination.substr(slash + 1);
}

CupsPrinter::~CupsPrinter() { Close(); }

void CupsPrinter::Open() {
  status_http_ = ConnectToServer();
  if (!status_http_) throw console::DeviceError{console::error::kDeviceUnavailable};
  wait_.Watch(status_http_);
  try {
    Destination destination{LookUpQueue(name_)};
    if (!destination.dest) throw console::DeviceError{console::error::kDeviceUnavailable};
    queue_ = destination.dest->name;
    format_ = {};
    if (options_.kind) {
      format_.kind = *options_.kind;
    } else if (!IsRawQueue(destination.dest)) {
      format_ = DriverQueueFormat(status_http_, destination.dest, options_.paper);
      wait_.RethrowFailure();
    }
    dest_ = std::exchange(destination.dest, nullptr);
    BeginDocument();
  } catch (...) {
    Release();
    throw;
  }
}

void CupsPrinter::BeginDocument() {
  pending_.clear();
  document_ = MakeDocument(format_, [this](std::span<const std::uint8_t> bytes) { return Deliver(bytes); });
  jobs_.Started();
  if (document_->HasSomethingToPrint()) StartJob();
}

bool CupsPrinter::Deliver(std::span<const std::uint8_t> bytes) {
  if (job_http_ == nullptr) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    return true;
  }
  return cupsWriteRequestData(job_http_, reinterpret_cast<const char*>(bytes.data()), bytes.size()) ==
         HTTP_STATUS_CONTINUE;
}

void CupsPrinter::StartJob() {
  // Each job has a connection of its own, so that no state of the last one's
  // response is carried over; a connection costs far less than a file's lines.
  const PrintPlace place = options_.print_place ? options_.print_place() : PrintPlace{};
  const std::string& title = place.job_title;
  document_->Describe(title, place.entry_name);
  // libcups was seen to fail a Create-Job now and then with an internal error of its
  // own (EINVAL on the connection) while the server was busy with the jobs before
  // it: about one run in two of 200 files, sometimes twice in a row. Such a failure
  // is tried again on a new connection, a few times.
  const int last_job = job_id_;
  std::time_t asked_at = 0;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    if (attempt > 0) {
      ::poll(nullptr, 0, kCreateRetryPauseMs);
      PurgeJobOfFailedCreate(title, asked_at, last_job);
      if (wait_.Failed()) break;
    }
    if (job_http_) httpClose(job_http_);
    job_http_ = ConnectToServer();
    if (!job_http_) throw console::DeviceError{console::error::kDeviceUnavailable};
    wait_.Watch(job_http_);
    // The destination's own options (an instance's, the user's lpoptions) go with
    // the job, as lp sends them.
    asked_at = std::time(nullptr);
    job_id_ = cupsCreateJob(job_http_, queue_.c_str(), title.c_str(), dest_->num_options, dest_->options);
    if (job_id_ != 0 || wait_.Failed() || cupsLastError() != IPP_STATUS_ERROR_INTERNAL) break;
  }
  try {
    const bool started = job_id_ != 0 && !wait_.Failed() &&
                         cupsStartDocument(job_http_, queue_.c_str(), job_id_, title.c_str(), format_.MimeType(), 1) ==
                             HTTP_STATUS_CONTINUE;
    wait_.RethrowFailure();
    if (job_id_ == 0) {
      throw console::DeviceError{NumberForRefusedJob(cupsLastError()), cupsLastErrorString()};
    }
    if (!started) throw console::DeviceError{console::error::kDeviceIoError, cupsLastErrorString()};
  } catch (...) {
    // A job whose document never opened would wait on the server for ever.
    if (job_id_ != 0) cupsCancelJob2(status_http_, queue_.c_str(), job_id_, 0);
    httpClose(job_http_);
    job_http_ = nullptr;
    throw;
  }
  // What the document made before its first glyph (a PDF's header, blank lines).
  const std::vector<std::uint8_t> pending = std::exchange(pending_, {});
  if (!pending.empty() && !Deliver(pending)) FailWith(console::error::kDeviceIoError);
}

// A Create-Job that libcups failed may have reached the server all the same, whose
// slow answer was what failed (seen on a loaded machine): its job would wait there,
// held and empty, for ever, beside the one the next try makes. It is the user's own
// held job of that title on the queue, with nothing in it, newer than the port's last
// job and made since the try was sent; it goes, history and all.
void CupsPrinter::PurgeJobOfFailedCreate(const std::string& title, std::time_t asked_at, int last_job) {
  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(status_http_, &jobs, queue_.c_str(), 1, CUPS_WHICHJOBS_ACTIVE);
  for (int i = 0; i < count; ++i) {
    const cups_job_t& job = jobs[i];
    if (job.id > last_job && job.state == IPP_JSTATE_HELD && job.size == 0 && job.creation_time >= asked_at &&
        job.title != nullptr && title == job.title) {
      cupsCancelJob2(status_http_, queue_.c_str(), job.id, 1);
    }
  }
  cupsFreeJobs(count, jobs);
}

std::string CupsPrinter::FinishJob() {
  jobs_.Ended();
  if (document_) document_->Finish();
  const bool written = document_ == nullptr || !document_->Failed();
  document_.reset();
  pending_.clear();
  // A document with nothing to print was never made a job.
  if (job_http_ == nullptr) return {};
  if (!written) {
    // A job whose document never ends would wait on the server for ever.
    httpClose(job_http_);
    job_http_ = nullptr;
    if (status_http_) cupsCancelJob2(status_http_, queue_.c_str(), job_id_, 0);
    return "the server did not take all of the document of job " + std::to_string(job_id_);
  }
  // The status is the server's answer to the whole document: anything else than a
  // success means the job will not print what it was sent.
  const ipp_status_t status = cupsFinishDocument(job_http_, queue_.c_str());
  httpClose(job_http_);
  job_http_ = nullptr;
  if (status <= IPP_STATUS_OK_EVENTS_COMPLETE) return {};
  std::string refusal = "the server did not take the document of job " + std::to_string(job_id_);
  if (const char* words = cupsLastErrorString(); words && *words) refusal += std::string(": ") + words;
  return refusal;
}

cups_dest_t* CupsPrinter::LookUpQueue(const std::string& name) {
  Destination destination{cupsGetNamedDest(status_http_, name.empty() ? nullptr : name.c_str(),
                                           instance_.empty() ? nullptr : instance_.c_str())};
  wait_.RethrowFailure();
  if (!destination.dest) return nullptr;
  if (const int condition = ConditionFromQueue(StateOf(destination))) {
    throw console::DeviceError{condition};
  }
  return std::exchange(destination.dest, nullptr);
}

void CupsPrinter::CheckQueue() {
  const Destination destination{LookUpQueue(queue_)};
  if (!destination.dest) throw console::DeviceError{console::error::kDeviceUnavailable};
}

void CupsPrinter::FailWith(int otherwise) {
  // A wait that the machine ended comes out first: the program is ending, and a look
  // at a server that stopped answering would wait on it for a minute.
  wait_.RethrowFailure();
  const Destination destination{LookUpQueue(queue_)};
  throw console::DeviceError{otherwise};
}

void CupsPrinter::Write(std::span<const std::uint8_t> bytes) {
  if (std::string refusal = jobs_.TakeRefusal(); !refusal.empty()) {
    throw console::DeviceError{console::error::kDeviceFault, std::move(refusal)};
  }
  if (!status_http_) throw console::DeviceError{console::error::kDeviceUnavailable};
  wait_.NewLine();
  const bool check_due = jobs_.BeforeLine([this] { CheckQueue(); }, [this] { BeginDocument(); });
  document_->Feed(bytes);
  if (document_->Failed()) FailWith(console::error::kDeviceIoError);
  // The job is made once its document has something to print: a file of blank lines
  // and form feeds makes none on a queue that gets pages or text.
  if (job_http_ == nullptr && document_->HasSomethingToPrint()) StartJob();
  if (check_due && job_http_ != nullptr && httpFlushWrite(job_http_) < 0) FailWith(console::error::kDeviceIoError);
  jobs_.AfterLine(bytes, [this] {
    std::string refusal = FinishJob();
    wait_.RethrowFailure();
    return refusal;
  });
}

void CupsPrinter::Close() noexcept {
  wait_.BeginClose();
  std::string failure = jobs_.FailureAtClose([this] { return FinishJob(); });
  Release();
  wait_.EndClose();
  if (!failure.empty()) TellAtClose(options_.report_at_close, [&] { return std::move(failure); });
}

void CupsPrinter::Release() noexcept {
  jobs_.Ended();
  document_.reset();
  pending_.clear();
  if (dest_) cupsFreeDests(1, dest_);
  dest_ = nullptr;
  if (job_http_) httpClose(job_http_);
  if (status_http_) httpClose(status_http_);
  job_http_ = nullptr;
  status_http_ = nullptr;
}

std::string CupsReason(const console::DeviceError& failure) {
  std::string reason = !failure.cause.empty()                                 ? failure.cause
                       : failure.number == console::error::kDeviceUnavailable ? cupsLastErrorString()
                                                                              : "the queue is not ready";
  if (reason.ends_with('.')) reason.pop_back();  // the line goes on after it
  return reason;
}

bool CupsFoundNoSuchDestination() { return cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND; }

std::string QueueStateText(const std::string& destination) {
  const auto slash = destination.find('/');
  const std::string name = destination.substr(0, slash);
  const std::string instance = slash == std::string::npos ? std::string() : destination.substr(slash + 1);
  const Destination found{cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.empty() ? nullptr : name.c_str(),
                                           instance.empty() ? nullptr : instance.c_str())};
  if (found.dest == nullptr) return {};
  return "the queue is " + DescribeQueueState(StateOf(found));
}

std::string CupsServerText() { return std::string("server ") + cupsServer(); }

std::string DestinationsThere() {
  constexpr int kNamed = 20;
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  std::string names;
  for (int i = 0; i < count && i < kNamed; ++i) {
    if (!names.empty()) names += ", ";
    names += dests[i].name;
    if (dests[i].instance != nullptr) names += std::string("/") + dests[i].instance;
  }
  if (count > kNamed) names += " and " + std::to_string(count - kNamed) + " more (lpstat -e)";
  cupsFreeDests(count, dests);
  return names.empty() ? "the server has no destination" : "the destinations there are " + names;
}

}  // namespace quendravil::host
