#pragma once
// LPT1 as a CUPS destination, one job per listed file. A line that is only a form
// feed (0C 0D 0A, the line the print run sends after each file) finishes the job, so
// that CUPS, which prints a document only once it is finished, prints each file while
// the run goes on; the next byte opens the next job, named when its first byte is
// sent. The byte stream is the one a single job would carry. The open job is finished
// whichever way the program ends, so that what was printed before an error or a
// signal is printed all the same. Each document is streamed to the spooler as the
// lines come: no temporary file, nothing held for the whole batch.
//
// The port keeps two connections of its own to the server that cupsServer() names
// (CUPS_SERVER, client.conf, the local socket): one carries the job, the other asks
// for the queue's state while the document streams, which the job's connection
// cannot do in the middle of a request. cupsConnectDest is not used: it ignores a
// CUPS_SERVER socket.
//
// A raw queue ("Local Raw Printer") gets the bytes as they are (application/
// vnd.cups-raw), for a printer that takes the PC's text. A queue with a driver gets
// the pages as a line printer prints them, as a PDF (application/pdf) on the queue's
// default paper, which its driver turns into the printer's language: CUPS's text
// filter would read code page 437 as Latin-1 and start a sheet after each file's
// form feed. The job of such a queue is made once its document has something to
// print, so a file with nothing on it makes no job. Told to (cups:QUEUE#raw,
// cups:QUEUE#text), any queue gets the bytes, or the text as UTF-8 (text/plain).

#include <cups/cups.h>

#include <chrono>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/line_printer.h"
#include "console/wait_point.h"
#include "host/printer/document_format.h"
#include "host/printer/file_jobs.h"
#include "host/printer/ipp_conditions.h"
#include "host/printer/libcups_wait.h"
#include "host/printer/print_place.h"
#include "host/printer/printer_io.h"

namespace quendravil::host {

class CupsPrinter final : public console::PrinterPort {
 public:
  struct Options {
    // Where the run is, asked for when a job starts (its first line): the job's name,
    // its document's title and bookmark. None: "QUENDRAVIL".
    std::function<PrintPlace()> print_place;
    // Told, in the host's words, of a failure at the final close, which nothing on
    // the screen can show any more (the server did not take the last document).
    CloseReport report_at_close;
    console::WaitPoint* waits = nullptr;
    // How often the queue's state is looked at while the document streams.
    std::chrono::milliseconds check_interval{1000};
    // The document every job gets, whatever the queue; none: by the queue's kind.
    std::optional<DocumentKind> kind;
    // The paper where the queue names no default.
    std::function<PaperSize()> paper = SystemPaperSize;
  };

  // `destination` is "QUEUE" or "QUEUE/INSTANCE"; empty for the default destination.
  CupsPrinter(std::string destination, Options options);
  ~CupsPrinter() override;
  CupsPrinter(const CupsPrinter&) = delete;
  CupsPrinter& operator=(const CupsPrinter&) = delete;

  void Open() override;
  void Write(std::span<const std::uint8_t> bytes) override;
  void Close() noexcept override;

  // The document chosen at Open: its kind, paper and MIME type.
  const DocumentFormat& Document() const { return format_; }
  // The last job opened.
  int JobId() const { return job_id_; }

 private:
  // A job's document, at its first line; its job made at once if it has something to
  // print already (always for the bytes).
  void BeginDocument();
  // The document's bytes: to the job, or held until the job is made.
  bool Deliver(std::span<const std::uint8_t> bytes);
  // Creates a job and opens its document; throws as Open does.
  void StartJob();
  // Before a Create-Job is tried again: the job the failed try made after all, if any.
  void PurgeJobOfFailedCreate(const std::string& title, std::time_t asked_at, int last_job);
  // Finishes the open document; returns the server's refusal in its words, empty
  // when it took the document.
  std::string FinishJob();

  // Throws the queue's condition, or 68 when the queue or the server has gone.
  void CheckQueue();
  // The destination `name` (empty: the default one) on the status connection, or
  // null if there is none; the caller frees it. Throws what a wait hook threw
  // meanwhile, then the queue's condition (stopped, a printer fault), if any.
  cups_dest_t* LookUpQueue(const std::string& name);
  // After a refused request: the queue's condition, else `otherwise`.
  [[noreturn]] void FailWith(int otherwise);
  void Release() noexcept;

  std::string name_;
  std::string instance_;
  Options options_;
  http_t* job_http_ = nullptr;
  http_t* status_http_ = nullptr;
  std::string queue_;            // the destination's real name, once looked up
  cups_dest_t* dest_ = nullptr;  // its options, sent with every job as lp sends them
  DocumentFormat format_;
  std::unique_ptr<PageDocument> document_;
  std::vector<std::uint8_t> pending_;
  int job_id_ = 0;
  LibcupsWait wait_;
  FileJobs jobs_;
};

// The server's own words for a refusal of a CUPS port, which lpt1 puts after the port's
// name. Each asks libcups on the calling thread, at once.

// CUPS's reason for a refusal: the port's words where it gave some, else, for a
// destination or server not found, what libcups said last.
std::string CupsReason(const console::DeviceError& failure);

// Whether what libcups said last is that the destination does not exist; asked
// before any other call to libcups, which sets it anew.
bool CupsFoundNoSuchDestination();

// A queue's state in words ("the queue is stopped (paused)"), asked of the server once
// more after the port refused for it; empty when the server says nothing.
std::string QueueStateText(const std::string& destination);

// "server NAME", the server that cupsServer() names.
std::string CupsServerText();

// The destinations the server and the user's lpoptions have, as `lpstat -e` lists
// them (NAME, NAME/INSTANCE), for a user who named one that is not there.
std::string DestinationsThere();

// The document a queue gets when its value does not say: the bytes for a raw queue,
// else the pages (PDF, or UTF-8 text for a driver that takes no PDF).
DocumentFormat QueueFormat(http_t* http, cups_dest_t* dest, const std::function<PaperSize()>& system_paper);

}  // namespace quendravil::host
