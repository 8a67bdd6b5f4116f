#pragma once
// LPT1 as a printer on the network that speaks IPP (a driverless, "IPP Everywhere"
// printer, or a print server's queue), with no local queue in between:
//
//   ipp://HOST[:PORT]/PATH     port 631 unless given
//   ipps://HOST[:PORT]/PATH    the same over TLS
//
// As for a CUPS queue, each listed file is a job of its own (Create-Job, then
// Send-Document with the document streamed as the lines come; Print-Job where the
// printer has no Create-Job), a printer that answers "busy" asked again until it
// takes the job (after waiting on the state of the program's last job where that is
// what keeps it busy), finished at the line that is only a form feed and
// named when its first line comes, so that the printer prints while the run goes on;
// the open job is finished whichever way the program ends. The printer's state is
// read as a CUPS queue's (ipp_conditions.h), before each job and once a second while
// a document streams, on a connection of its own.
//
// The document is the one the printer takes (document_format.h): a PDF of the pages
// as a line printer prints them, else a PWG raster of them, else UTF-8 text, else
// none (68, naming the formats it takes). A job is made once its document has
// something to print: a file with nothing on it makes none. The faults of the network:
//
//   the name does not resolve, nothing listens (refused)   68
//   no answer to the connection or a request within 10 s   24
//   the connection reset or broken during the run          25
//
// A printer that takes the document's bytes slowly, or not at all, holds the program
// as a busy parallel printer did; the waits run the machine's hooks (the screen is
// painted, a termination gets through).
//
// A printer announced by DNS-SD (dnssd_printer.h) is given as its libcups
// destination: each connection is libcups's own (cupsConnectDest), which resolves
// the announced service, and the address it resolved is the printer's URI from
// then on; the rest is the same.
//
// ipps: a printer's certificate is trusted on first use and remembered (CUPS's own
// store, ~/.cups/ssl or for root /etc/cups/ssl); a printer whose certificate has changed since, or one that
// CUPS's policy refuses, is not printed to (68, with CUPS's reason).

#include <cups/cups.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/line_printer.h"
#include "console/wait_point.h"
#include "host/printer/document_format.h"
#include "host/printer/file_jobs.h"
#include "host/printer/ipp_conditions.h"
#include "host/printer/libcups_wait.h"
#include "host/printer/page_document.h"
#include "host/printer/print_place.h"
#include "host/printer/printer_io.h"

namespace quendravil::host {

struct IppAddress {
  bool encrypted = false;  // ipps
  std::string host;
  int port = 631;
  std::string resource;  // "/ipp/print"
  bool operator==(const IppAddress&) const = default;
};

// An ipp:// or ipps:// URI; none for another scheme, no host, or a bad port.
std::optional<IppAddress> ParseIppUri(const std::string& uri);

class IppPrinter final : public console::PrinterPort {
 public:
  struct Options {
    // Where the run is, asked for when a job starts (its first line): the job's name,
    // its document's title and bookmark. None: "QUENDRAVIL".
    std::function<PrintPlace()> print_place;
    // Told, in the host's words, of a failure at the final close.
    CloseReport report_at_close;
    // The program's waits; none in a test that builds the port alone.
    console::WaitPoint* waits = nullptr;
    // How often the printer's state is looked at while the document streams.
    std::chrono::milliseconds check_interval{1000};
    // How long the printer may take to answer a connection or a request.
    std::chrono::milliseconds answer_timeout{10000};
    // The paper the pages are laid out on where the printer names no default.
    std::function<PaperSize()> paper = SystemPaperSize;
    // An announced printer's destination, connected to through libcups; none for an
    // ipp:// or ipps:// address.
    std::shared_ptr<cups_dest_t> announced;
    // How the port is named in its reports ("dnssd:Front Desk"); empty: the URI.
    std::string shown_as;
  };

  IppPrinter(std::string uri, Options options);
  ~IppPrinter() override;
  IppPrinter(const IppPrinter&) = delete;
  IppPrinter& operator=(const IppPrinter&) = delete;

  void Open() override;
  void Write(std::span<const std::uint8_t> bytes) override;
  void Close() noexcept override;

  // The document format chosen at Open: its MIME type.
  std::string_view DocumentMimeType() const { return format_.MimeType(); }
  // The printer's URI: for an announced printer, once open, the address resolved.
  const std::string& Uri() const { return uri_; }

 private:
  using Clock = std::chrono::steady_clock;

  // A connection of libcups's to the printer, its waits through the machine's.
  http_t* Connect();
  // Get-Printer-Attributes: the state, and at Open the formats taken.
  QueueState AskState(bool choose_format);
  // Sends a request and reads its answer within the answer timeout; the answer
  // (nullptr when none came), to be freed by the caller.
  ipp_t* Ask(http_t* http, ipp_t* request);
  // Throws the printer's condition, if any.
  void CheckState();
  // A job's document, at its first line; its job made at once if it has something to
  // print already.
  void BeginDocument();
  // The document's bytes: to the job, or held until the job is made.
  bool Deliver(std::span<const std::uint8_t> bytes);
  void StartJob();
  // Create-Job, asked again while the printer is busy; the new job's id.
  int CreateJob(const std::string& title);
  // Get-Job-Attributes until the job has ended (canceled, aborted, completed) or the
  // printer no longer says its state.
  void AwaitJobEnd(int job_id);
  // A pause in the program's wait steps.
  void PauseFor(std::chrono::milliseconds length);
  // Finishes the open document and reads the printer's answer to the job; returns
  // the refusal in words, empty when the printer took the job.
  std::string FinishJob();
  // Hands bytes on to the open document; false when the connection refused them.
  bool Send(std::span<const std::uint8_t> bytes);
  // After a failed write: a broken connection, the printer's condition, or the
  // refusal it answered with.
  [[noreturn]] void FailWrite();
  // The DeviceError for a request that got no answer: 24 after the timeout, else
  // `broken` (68 at Open, 25 during the run).
  [[noreturn]] void FailUnanswered(http_t* http, int broken, std::string_view what);
  console::DeviceError Refusal(int number, std::string_view reason) const;
  // libcups's words on the last connection that failed.
  std::string ConnectFailure() const;
  void Release() noexcept;

  std::string uri_;  // the printer-uri of the requests
  Options options_;
  std::string connect_failure_;
  IppAddress address_;
  http_t* job_http_ = nullptr;
  http_t* status_http_ = nullptr;
  DocumentFormat format_;
  std::unique_ptr<PageDocument> document_;
  std::vector<std::uint8_t> pending_;
  bool creates_jobs_ = false;  // Create-Job + Send-Document, else Print-Job
  int last_job_id_ = 0;        // the program's last job on the printer, 0 before the first
  LibcupsWait wait_;           // its deadline: the answer timeout, while an answer is awaited
  FileJobs jobs_;
};

}  // namespace quendravil::host
