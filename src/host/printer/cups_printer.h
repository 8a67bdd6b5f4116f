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
// text/plain, so that CUPS's own filters lay the text out on pages, a form feed
// starting a new one; sent raw, a driver queue would hand bare text to a printer
// that expects its own language.

#include <cups/cups.h>

#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "console/line_printer.h"
#include "console/wait_point.h"
#include "host/printer/file_jobs.h"
#include "host/printer/ipp_conditions.h"
#include "host/printer/libcups_wait.h"
#include "host/printer/printer_io.h"

namespace quendravil::host {

class CupsPrinter final : public console::PrinterPort {
 public:
  struct Options {
    // A job's name, asked for when the job starts (its first line).
    std::function<std::string()> job_title;
    // Told, in the host's words, of a failure at the final close, which nothing on
    // the screen can show any more (the server did not take the last document).
    CloseReport report_at_close;
    console::WaitPoint* waits = nullptr;
    // How often the queue's state is looked at while the document streams.
    std::chrono::milliseconds check_interval{1000};
  };

  // `destination` is "QUEUE" or "QUEUE/INSTANCE"; empty for the default destination.
  CupsPrinter(std::string destination, Options options);
  ~CupsPrinter() override;
  CupsPrinter(const CupsPrinter&) = delete;
  CupsPrinter& operator=(const CupsPrinter&) = delete;

  void Open() override;
  void Write(std::span<const std::uint8_t> bytes) override;
  void Close() noexcept override;

  // The document format chosen at Open (CUPS_FORMAT_RAW or CUPS_FORMAT_TEXT).
  std::string_view DocumentFormat() const { return format_; }
  // The last job opened.
  int JobId() const { return job_id_; }

 private:
  // Creates a job and opens its document; throws as Open does.
  void StartJob();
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
  const char* format_ = CUPS_FORMAT_RAW;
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

}  // namespace quendravil::host
