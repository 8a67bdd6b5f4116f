// The printer is first reached by the program's own connection (network_connect.h),
// which waits through the machine's hooks and tells a name that does not resolve, a
// refusal and silence apart; libcups's connect does neither, and says "Host is down"
// for a refused port. That connection is closed again, and libcups connects for the
// requests.
//
// libcups's waits go through the machine's wait point (libcups_wait.h); while an
// answer is awaited they end once the answer timeout has passed. The document's bytes
// are not timed: a printer busy with the pages before may take them as slowly as it
// prints.
//
// libcups writes to its sockets without MSG_NOSIGNAL: a printer that has gone gives
// EPIPE, not the end of the process, because the process ignores SIGPIPE
// (printer_io.h).

#include "host/printer/ipp_printer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "host/base/cp437.h"
#include "host/printer/dnssd_search.h"
#include "host/printer/document_format.h"
#include "host/printer/network_connect.h"

namespace quendravil::host {
namespace {

// A printer that takes one job at a time answers "busy" for as long as it still
// processes the last one, which is often a few milliseconds (ippeveprinter: 2 ms a
// one-line job, 10-15 ms a job of 10,000 lines). Where the last job was the
// program's own, its state is asked for (a request that costs the printer little)
// after 2 ms, then after twice the wait before each time, and the next job is
// created as soon as it has ended. Otherwise, and when the printer is still busy
// after that, it is asked again after 10 ms, and then after twice the wait before,
// up to half a second for a printer that is busy printing pages.
constexpr auto kFirstStateLook = std::chrono::milliseconds(2);
constexpr auto kFirstBusyRetry = std::chrono::milliseconds(10);
constexpr auto kLongestBusyRetry = std::chrono::milliseconds(500);

// The failures of a connection, as libcups reports them after a call.
bool ConnectionBroken(http_t* http, ipp_status_t status) {
  // A status can tell of a failure that left no error on the socket, so both are looked at. An
  // answer of "service unavailable" therefore counts as a broken connection too, and is raised
  // with the caller's number for that.
  return (http != nullptr && httpError(http) != 0) || status == IPP_STATUS_ERROR_INTERNAL ||
         status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
}

// An attribute that the printer leaves out keeps QueueState's default, so a printer that says
// nothing of itself counts as idle and accepting jobs. The strings are copied, which lets the
// caller free the response.
QueueState StateFrom(ipp_t* response) {
  QueueState queue;
  if (ipp_attribute_t* state = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM)) {
    queue.printer_state = ippGetInteger(state, 0);
  }
  if (ipp_attribute_t* accepting = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN)) {
    queue.accepting_jobs = ippGetBoolean(accepting, 0) != 0;
  }
  if (ipp_attribute_t* reasons = ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD)) {
    for (int i = 0; i < ippGetCount(reasons); ++i) {
      // Bare commas, without a blank, because ConditionFromQueue cuts the list at the comma and
      // compares what is left exactly.
      if (i > 0) queue.state_reasons += ',';
      queue.state_reasons += ippGetString(reasons, i, nullptr);
    }
  }
  if (ipp_attribute_t* message = ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT)) {
    if (const char* words = ippGetString(message, 0, nullptr)) queue.state_message = words;
  }
  return queue;
}

// Create-Job and Send-Document, which let a job be refused before its document goes.
bool TakesCreateJob(ipp_t* response) {
  ipp_attribute_t* operations = ippFindAttribute(response, "operations-supported", IPP_TAG_ENUM);
  // Without the list the printer is taken not to know the pair, and StartJob sends a single
  // Print-Job instead.
  if (operations == nullptr) return false;
  bool create = false;
  bool send = false;
  for (int i = 0; i < ippGetCount(operations); ++i) {
    create = create || ippGetInteger(operations, i) == IPP_OP_CREATE_JOB;
    send = send || ippGetInteger(operations, i) == IPP_OP_SEND_DOCUMENT;
  }
  return create && send;
}

// A certificate is trusted on its first use and remembered; the policy of CUPS's
// client settings decides about the rest.
std::string RefusedCertificate(http_t* http, const std::string& host) {
  // Returns an empty string when the connection may be used, otherwise the reason for the refusal.
  // The credentials are a copy that this function must free on each path that obtained them.
  cups_array_t* credentials = nullptr;
  if (httpCopyCredentials(http, &credentials) != 0 || credentials == nullptr) {
    return "the printer showed no certificate";
  }
  std::string refusal;
  switch (httpCredentialsGetTrust(credentials, host.c_str())) {
    case HTTP_TRUST_OK: {
      cups_array_t* stored = nullptr;
      // Saved only when nothing can be loaded for this host, so a certificate that is already
      // stored is not overwritten here; the renewed case below does replace it.
      if (httpLoadCredentials(nullptr, &stored, host.c_str()) != 0) {
        httpSaveCredentials(nullptr, credentials, host.c_str());
      }
      httpFreeCredentials(stored);
      break;
    }
    case HTTP_TRUST_RENEWED:
      httpSaveCredentials(nullptr, credentials, host.c_str());
      break;
    default:
      refusal = std::string("its certificate is not trusted: ") + cupsLastErrorString();
      break;
  }
  httpFreeCredentials(credentials);
  return refusal;
}

// A server at the address that answered, but not in IPP (a printer's web page, a
// proxy's error page): libcups then reports only the errno of its failed read, which
// says nothing to the user. Empty when the answer was IPP or none came.
std::string NotIppAnswer(http_t* http) {
  if (http == nullptr) return {};
  const char* type = httpGetField(http, HTTP_FIELD_CONTENT_TYPE);
  if (type == nullptr || *type == '\0' || std::string_view(type).starts_with("application/ipp")) return {};
  return std::string("the answer is not IPP (it is ") + type + "): is this the printer's IPP address?";
}

}  // namespace

std::optional<IppAddress> ParseIppUri(const std::string& uri) {
  char scheme[16];
  char user[256];
  char host[256];
  char resource[1024];
  int port = 0;
  // Statuses below OK are errors, a part too long for its buffer among them. Those above OK are
  // only remarks, such as a missing resource, and pass on to the checks below.
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host, sizeof host,
                      &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
    return std::nullopt;
  }
  IppAddress address;
  const std::string_view kind = scheme;
  if (kind != "ipp" && kind != "ipps") return std::nullopt;
  address.encrypted = kind == "ipps";
  address.host = host;
  if (address.host.empty() || port < 1 || port > 65535) return std::nullopt;
  address.port = port;
  // The resource becomes the path of each HTTP request, so it gets a leading slash if it has none.
  address.resource = resource[0] == '/' ? resource : std::string("/") + resource;
  return address;
}

// Members are initialised in the order of their declaration, so options_ must stay declared before
// wait_ and jobs_, which read it. The parameter `options` has been moved from by then.
IppPrinter::IppPrinter(std::string uri, Options options)
    : uri_(std::move(uri)), options_(std::move(options)), wait_(options_.waits), jobs_(options_.check_interval) {}

IppPrinter::~IppPrinter() { Close(); }

console::DeviceError IppPrinter::Refusal(int number, std::string_view reason) const {
  return {number, "LPT1 " + (options_.shown_as.empty() ? uri_ : options_.shown_as) + ": " + std::string(reason)};
}

std::string IppPrinter::ConnectFailure() const {
  return options_.announced ? connect_failure_ : std::string(cupsLastErrorString());
}

http_t* IppPrinter::Connect() {
  const int timeout_ms = static_cast<int>(options_.answer_timeout.count());
  http_t* http = nullptr;
  if (options_.announced) {
    AnnouncedConnection connection =
        ConnectAnnounced(options_.announced.get(), options_.waits, options_.answer_timeout);
    connect_failure_ = connection.failure;
    if (connection.http == nullptr) return nullptr;
    const auto address = ParseIppUri(connection.uri);
    if (!address) {
      httpClose(connection.http);
      connect_failure_ = "libcups resolved the printer to " + connection.uri + ", no IPP address";
      return nullptr;
    }
    uri_ = connection.uri;
    address_ = *address;
    http = connection.http;
  } else {
    http = httpConnect2(address_.host.c_str(), address_.port, nullptr, AF_UNSPEC,
                        address_.encrypted ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED, 1, timeout_ms,
                        nullptr);
  }
  if (http == nullptr) return nullptr;
  if (address_.encrypted) {
    if (const std::string refusal = RefusedCertificate(http, address_.host); !refusal.empty()) {
      httpClose(http);
      throw Refusal(console::error::kDeviceUnavailable, refusal);
    }
  }
  wait_.Watch(http);
  return http;
}

// Takes the request over, since cupsDoRequest frees it: callers must not delete it. The response
// belongs to the caller and may be null. A failure noted during the wait is rethrown only after
// the response is freed.
ipp_t* IppPrinter::Ask(http_t* http, ipp_t* request) {
  wait_.StartDeadline(options_.answer_timeout);
  ipp_t* response = cupsDoRequest(http, request, address_.resource.c_str());
  wait_.EndDeadline();
  if (wait_.Failed()) {
    ippDelete(response);
    wait_.RethrowFailure();
  }
  return response;
}

void IppPrinter::FailUnanswered(http_t* http, int broken, std::string_view what) {
  if (const std::string not_ipp = NotIppAnswer(http); !not_ipp.empty()) {
    throw Refusal(broken, std::string(what) + ": " + not_ipp);
  }
  if (wait_.TimedOut()) {
    throw Refusal(
        console::error::kDeviceTimeout,
        std::string(what) + ": no answer within " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(options_.answer_timeout).count()) + " s");
  }
  throw Refusal(broken, std::string(what) + ": " + cupsLastErrorString());
}

QueueState IppPrinter::AskState(bool choose_format) {
  std::vector<const char*> wanted = {"printer-state", "printer-state-reasons", "printer-state-message",
                                     "printer-is-accepting-jobs"};
  if (choose_format) {
    wanted.push_back("operations-supported");
    wanted.insert(wanted.end(), std::begin(kDriverlessFormatAttributes), std::end(kDriverlessFormatAttributes));
  }
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri_.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", static_cast<int>(wanted.size()),
                nullptr, wanted.data());
  ipp_t* response = Ask(status_http_, request);
  const ipp_status_t status = cupsLastError();
  const int broken = choose_format ? console::error::kDeviceUnavailable : console::error::kDeviceFault;
  if (response == nullptr || ConnectionBroken(status_http_, status)) {
    ippDelete(response);
    FailUnanswered(status_http_, broken, "asking for the printer's state");
  }
  if (status > IPP_STATUS_OK_EVENTS_COMPLETE) {
    ippDelete(response);
    const int number = NumberForRefusedJob(status);
    throw Refusal(number == console::error::kDeviceIoError ? console::error::kDeviceUnavailable : number,
                  std::string("the printer refused to say its state: ") + cupsLastErrorString());
  }
  const QueueState state = StateFrom(response);
  if (choose_format) {
    creates_jobs_ = TakesCreateJob(response);
    DriverlessChoice choice = ChooseDriverlessFormat(response, options_.paper());
    if (!choice.format) {
      ippDelete(response);
      throw Refusal(console::error::kDeviceUnavailable, choice.refusal);
    }
    format_ = std::move(*choice.format);
  }
  ippDelete(response);
  return state;
}

// Returns only when the printer takes jobs. It is also asked after a refusal, so that an empty
// tray is reported as such and not as a general refusal.
void IppPrinter::CheckState() {
  const QueueState state = AskState(false);
  if (const int condition = ConditionFromQueue(state)) {
    throw Refusal(condition, "the printer is " + DescribeQueueState(state));
  }
}

void IppPrinter::Open() {
  // An announced printer's address is known once libcups has resolved it.
  if (!options_.announced) {
    const auto address = ParseIppUri(uri_);
    if (!address) {
      throw Refusal(console::error::kDeviceUnavailable, "not an ipp://HOST[:PORT]/PATH or ipps:// address");
    }
    address_ = *address;
    try {
      ::close(ConnectToPrinter(address_.host, std::to_string(address_.port), options_.waits, options_.answer_timeout));
    } catch (const console::DeviceError& failure) {
      throw Refusal(failure.number, failure.cause);
    }
  }
  try {
    status_http_ = Connect();
    if (!status_http_) throw Refusal(console::error::kDeviceUnavailable, ConnectFailure());
    const QueueState state = AskState(true);
    if (const int condition = ConditionFromQueue(state)) {
      throw Refusal(condition, "the printer is " + DescribeQueueState(state));
    }
    BeginDocument();
  } catch (...) {
    Release();
    throw;
  }
}

void IppPrinter::BeginDocument() {
  pending_.clear();
  document_ = MakeDocument(format_, [this](std::span<const std::uint8_t> bytes) { return Deliver(bytes); });
  jobs_.Started();
  if (document_->HasSomethingToPrint()) StartJob();
}

bool IppPrinter::Deliver(std::span<const std::uint8_t> bytes) {
  if (job_http_ == nullptr) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    return true;
  }
  return Send(bytes);
}

void IppPrinter::StartJob() {
  // Each job has a connection of its own, as for a CUPS queue: nothing of the last
  // job's exchange is carried over.
  const PrintPlace place = options_.print_place ? options_.print_place() : PrintPlace{};
  document_->Describe(place.job_title, place.entry_name);
  const std::string title = Utf8From437(place.job_title);
  const int job_id = creates_jobs_ ? CreateJob(title) : 0;
  job_http_ = Connect();
  if (!job_http_) throw Refusal(console::error::kDeviceFault, "a job's connection: " + ConnectFailure());
  ipp_t* request = ippNewRequest(creates_jobs_ ? IPP_OP_SEND_DOCUMENT : IPP_OP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri_.c_str());
  if (creates_jobs_) ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  if (!creates_jobs_) ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format_.MimeType());
  // The charset goes as an attribute of its own: "text/plain;charset=utf-8" is a
  // format that ippeveprinter, for one, refuses.
  if (format_.names_charset) {
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "document-charset", nullptr, "utf-8");
  }
  if (creates_jobs_) ippAddBoolean(request, IPP_TAG_OPERATION, "last-document", 1);
  http_status_t sent;
  {
    wait_.StartDeadline(options_.answer_timeout);
    sent = cupsSendRequest(job_http_, request, address_.resource.c_str(), CUPS_LENGTH_VARIABLE);
    wait_.EndDeadline();
  }
  ippDelete(request);
  if (sent != HTTP_STATUS_CONTINUE) {
    wait_.RethrowFailure();
    FailWrite();
  }
  // What the document made before its first glyph (a PDF's header, blank lines).
  const std::vector<std::uint8_t> pending = std::exchange(pending_, {});
  if (!pending.empty() && !Send(pending)) FailWrite();
}

int IppPrinter::CreateJob(const std::string& title) {
  // A printer that prints one job at a time answers "busy" while it prints the last
  // one: the program is held, as by a busy parallel printer, until it takes the job.
  auto retry = kFirstBusyRetry;
  bool waited_for_last = false;
  for (;;) {
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri_.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
    ipp_t* response = Ask(status_http_, request);
    const ipp_status_t status = cupsLastError();
    if (response == nullptr || ConnectionBroken(status_http_, status)) {
      ippDelete(response);
      FailUnanswered(status_http_, console::error::kDeviceFault, "creating a job");
    }
    int job_id = 0;
    if (ipp_attribute_t* id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER)) job_id = ippGetInteger(id, 0);
    ippDelete(response);
    if (status <= IPP_STATUS_OK_EVENTS_COMPLETE && job_id != 0) return last_job_id_ = job_id;
    if (status != IPP_STATUS_ERROR_BUSY) {
      const std::string words = cupsLastErrorString();
      CheckState();
      throw Refusal(NumberForRefusedJob(status), "the printer refused the job: " + words);
    }
    if (last_job_id_ != 0 && !waited_for_last) {
      waited_for_last = true;
      AwaitJobEnd(last_job_id_);
      continue;
    }
    PauseFor(retry);
    retry = std::min(2 * retry, kLongestBusyRetry);
  }
}

void IppPrinter::PauseFor(std::chrono::milliseconds length) {
  const auto until = Clock::now() + length;
  for (auto now = Clock::now(); now < until; now = Clock::now()) {
    wait_.Pause(std::chrono::ceil<std::chrono::milliseconds>(until - now));
  }
}

void IppPrinter::AwaitJobEnd(int job_id) {
  static const char* const kWanted[] = {"job-state"};
  for (auto look = kFirstStateLook;; look = std::min(2 * look, kLongestBusyRetry)) {
    PauseFor(look);
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri_.c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, kWanted);
    ipp_t* response = Ask(status_http_, request);
    const ipp_status_t status = cupsLastError();
    if (response == nullptr || ConnectionBroken(status_http_, status)) {
      ippDelete(response);
      if (wait_.TimedOut())
        FailUnanswered(status_http_, console::error::kDeviceFault, "asking for the last job's state");
      // The state only saves asks: the next Create-Job meets a fault of the
      // connection as every job's request does, and names it so.
      return;
    }
    ipp_attribute_t* state = ippFindAttribute(response, "job-state", IPP_TAG_ENUM);
    const bool said = state != nullptr;
    const int job_state = said ? ippGetInteger(state, 0) : 0;
    ippDelete(response);
    // A job the printer no longer knows, or one whose state it does not say, is
    // waited for no more: the printer is asked for the next job again.
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE || !said) return;
    // Pending, held, processing or stopped: still the printer's work.
    if (job_state < IPP_JSTATE_CANCELED) continue;
    return;
  }
}

// False means that the connection broke or that the printer answered before the document's end.
// FailWrite tells the two apart.
bool IppPrinter::Send(std::span<const std::uint8_t> bytes) {
  return cupsWriteRequestData(job_http_, reinterpret_cast<const char*>(bytes.data()), bytes.size()) ==
         HTTP_STATUS_CONTINUE;
}

std::string IppPrinter::FinishJob() {
  jobs_.Ended();
  if (document_) document_->Finish();
  const bool written = document_ == nullptr || !document_->Failed();
  document_.reset();
  pending_.clear();
  // A document with nothing to print was never made a job.
  if (job_http_ == nullptr) return {};
  ipp_t* response = nullptr;
  {
    wait_.StartDeadline(options_.answer_timeout);
    if (written) response = cupsGetResponse(job_http_, address_.resource.c_str());
    wait_.EndDeadline();
  }
  const ipp_status_t status = written ? cupsLastError() : IPP_STATUS_ERROR_INTERNAL;
  int job_id = 0;
  if (ipp_attribute_t* id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER)) job_id = ippGetInteger(id, 0);
  ippDelete(response);
  const std::string not_ipp = response == nullptr ? NotIppAnswer(job_http_) : std::string();
  httpClose(job_http_);
  job_http_ = nullptr;
  if (response != nullptr && status <= IPP_STATUS_OK_EVENTS_COMPLETE) return {};
  if (wait_.TimedOut()) return "the printer did not answer the job within its time";
  std::string refusal = "the printer did not take the job";
  if (job_id != 0) refusal += " " + std::to_string(job_id);
  if (!not_ipp.empty()) {
    refusal += ": " + not_ipp;
  } else if (const char* words = cupsLastErrorString(); words && *words) {
    refusal += std::string(": ") + words;
  }
  return refusal;
}

void IppPrinter::FailWrite() {
  wait_.RethrowFailure();
  if (const int error = job_http_ ? httpError(job_http_) : 0; error != 0 && error != ETIMEDOUT) {
    throw Refusal(console::error::kDeviceFault, std::string("the connection broke: ") + std::strerror(error));
  }
  if (wait_.TimedOut()) FailUnanswered(job_http_, console::error::kDeviceFault, "sending a job");
  // The printer answered before the document's end: its refusal of the job.
  ipp_t* response = nullptr;
  {
    wait_.StartDeadline(options_.answer_timeout);
    response = cupsGetResponse(job_http_, address_.resource.c_str());
    wait_.EndDeadline();
  }
  const ipp_status_t status = cupsLastError();
  const std::string words = cupsLastErrorString();
  ippDelete(response);
  wait_.RethrowFailure();
  if (const std::string not_ipp = response == nullptr ? NotIppAnswer(job_http_) : std::string(); !not_ipp.empty()) {
    throw Refusal(console::error::kDeviceFault, "sending a job: " + not_ipp);
  }
  if (response == nullptr) {
    // No answer at all: the connection went with the document.
    const int error = job_http_ ? httpError(job_http_) : 0;
    throw Refusal(console::error::kDeviceFault,
                  "the connection broke: " + (error != 0 ? std::string(std::strerror(error)) : words));
  }
  CheckState();
  throw Refusal(NumberForRefusedJob(status), "the printer refused the job: " + words);
}

void IppPrinter::Write(std::span<const std::uint8_t> bytes) {
  if (std::string refusal = jobs_.TakeRefusal(); !refusal.empty()) throw Refusal(console::error::kDeviceFault, refusal);
  if (!status_http_) throw Refusal(console::error::kDeviceUnavailable, "not open");
  wait_.NewLine();
  const bool check_due = jobs_.BeforeLine([this] { CheckState(); }, [this] { BeginDocument(); });
  document_->Feed(bytes);
  bool sent = !document_->Failed();
  // The job is made once its document has something to print: a file of blank lines
  // and form feeds makes none.
  if (sent && job_http_ == nullptr && document_->HasSomethingToPrint()) StartJob();
  if (sent && check_due && job_http_ != nullptr) {
    sent = httpFlushWrite(job_http_) >= 0;
  }
  if (!sent) FailWrite();
  jobs_.AfterLine(bytes, [this] {
    std::string refusal = FinishJob();
    wait_.RethrowFailure();
    return refusal;
  });
}

// The open document must be finished before Release closes its connection. The failure is told
// last, when nothing is held any more. A second call finds neither document nor refusal and
// reports nothing.
void IppPrinter::Close() noexcept {
  wait_.BeginClose();
  std::string failure = jobs_.FailureAtClose([this] { return FinishJob(); });
  Release();
  wait_.EndClose();
  if (!failure.empty()) TellAtClose(options_.report_at_close, [&] { return std::move(failure); });
}

void IppPrinter::Release() noexcept {
  jobs_.Ended();
  document_.reset();
  pending_.clear();
  if (job_http_) httpClose(job_http_);
  if (status_http_) httpClose(status_http_);
  job_http_ = nullptr;
  status_http_ = nullptr;
}

}  // namespace quendravil::host
