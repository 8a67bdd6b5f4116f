// The file a PDF document is written to.

#include "host/printer/pdf_printer.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "host/base/descriptors.h"
#include "host/printer/device_printer.h"
#include "host/printer/ipp_conditions.h"

namespace quendravil::host {
namespace {

// A PDF cannot be appended to: an existing file is replaced. A FIFO or a device is
// written as it is.
void CutToNothing(int fd, const std::string& path) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) return;
  if (::ftruncate(fd, 0) != 0) {
    throw console::DeviceError{console::error::kDeviceUnavailable,
                               "cannot replace " + path + ": " + std::strerror(errno)};
  }
}

}  // namespace

PdfPrinter::PdfPrinter(std::string path, PaperSize paper, CloseReport report_at_close, InputGuard* inputs,
                       std::function<PrintPlace()> print_place)
    : path_(std::move(path)),
      paper_(std::move(paper)),
      report_at_close_(std::move(report_at_close)),
      inputs_(inputs),
      print_place_(std::move(print_place)) {}

PdfPrinter::~PdfPrinter() { Close(); }

void PdfPrinter::Open() {
  if (path_.empty()) {
    throw console::DeviceError{console::error::kDeviceUnavailable, "LPT1 pdf: names no file (pdf:FILE)"};
  }
  // Non-blocking only for the open, so that a FIFO without a reader is refused rather
  // than holding the program where no termination can reach it. The file is cut
  // only once it is known not to be one of the run's inputs.
  bool created = false;
  const int fd = OpenTelling(path_, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, created);
  if (fd < 0) {
    throw console::DeviceError{console::error::kDeviceUnavailable,
                               "cannot create " + path_ + ": " + std::strerror(errno)};
  }
  try {
    if (inputs_ != nullptr) inputs_->PrinterOpening(fd, PrinterTargetText(path_, "pdf:"), created);
    CutToNothing(fd, path_);
  } catch (...) {
    ::close(fd);
    if (inputs_ != nullptr) inputs_->PrinterClosed();
    throw;
  }
  SetNonBlocking(fd, false);
  fd_ = fd;
  write_error_ = 0;
  file_may_start_ = true;
  entry_ = 0;
  document_ =
      std::make_unique<PdfDocument>([this](std::span<const std::uint8_t> bytes) { return WriteToFile(bytes); }, paper_);
}

bool PdfPrinter::WriteToFile(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      write_error_ = written < 0 ? errno : EIO;
      return false;
    }
  }
  return true;
}

void PdfPrinter::Write(std::span<const std::uint8_t> bytes) {
  // The run's last form feed has completed the file: nothing more goes in it.
  if (fd_ < 0 && !document_ && entry_ > 0) return;
  if (!document_) throw console::DeviceError{console::error::kDeviceUnavailable};
  const bool form_feed_line = IsFormFeedLine(bytes);
  // Asked only where a file can start or end, so that a line costs nothing more.
  PrintPlace place;
  if ((file_may_start_ || form_feed_line) && print_place_) place = print_place_();
  if (file_may_start_ && place.entry > 0 && place.entry != entry_) {
    document_->Describe(place.run_title, place.entry_name);
    entry_ = place.entry;
  }
  file_may_start_ = form_feed_line;
  document_->Feed(bytes);
  // The form-feed line ends a listed file, as it ends a print queue's job: what the
  // next file prints starts from the printer's power-on settings, as on a queue.
  if (form_feed_line) document_->StartFile();
  if (document_->Failed()) {
    throw console::DeviceError{console::error::kDeviceIoError,
                               "cannot write " + path_ + ": " + std::strerror(write_error_)};
  }
  if (form_feed_line && place.AtLastFormFeed() && Complete()) {
    throw console::DeviceError{console::error::kDeviceIoError, FailureWords()};
  }
}

bool PdfPrinter::Complete() noexcept {
  // A failure already raised at a line is not told again.
  const bool failed_before = document_->Failed();
  document_->Finish();  // draws the last sheet, writes the outline and the index
  const bool failed_now = !failed_before && document_->Failed();
  document_.reset();
  if (inputs_ != nullptr) inputs_->PrinterClosed();
  const bool closed = ::close(fd_) == 0 || errno == EINTR;
  if (!closed && !failed_before && !failed_now) write_error_ = errno;
  fd_ = -1;
  incomplete_ = failed_now;
  return failed_now || (!closed && !failed_before);
}

std::string PdfPrinter::FailureWords() const {
  return "cannot write " + path_ + ": " + std::strerror(write_error_) + (incomplete_ ? "; the PDF is incomplete" : "");
}

void PdfPrinter::Close() noexcept {
  if (fd_ < 0) return;
  if (Complete()) TellAtClose(report_at_close_, [this] { return FailureWords(); });
}

}  // namespace quendravil::host
