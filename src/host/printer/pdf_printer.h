#pragma once
// LPT1 as a PDF file: the stream laid out as a line printer prints it and drawn page
// by page (pdf_document.h), on the system's paper size inside its margins
// (page_renderer.h). The whole run is one document: the line that is only a form
// feed, which ends each listed file, returns the printer's settings to their
// power-on state, as the start of each job does on a print queue.
//
// The file is created (or replaced: a PDF cannot be appended to) at the first line.
// It is made complete (the last sheet, the outline, the index written and the file
// closed) at the form-feed line that ends the run's last listed file, before the
// completion screen, so that it can be opened while the signal sounds; a failure
// then is 57 at that line. A run that ends before (a stop, an error, a signal)
// completes it when the channel closes, and a failure then goes to the owner's
// report. A file that cannot be created is 68 with the system's reason; a write that
// fails (a full disk) is 57 at the next line.
//
// The document is titled with the run's name and has a bookmark per listed file at
// the page its first line goes on (print_place.h says where the run is; it is asked
// at the first line and at the line after each form-feed line, where a file starts).

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "console/line_printer.h"
#include "host/base/input_guard.h"
#include "host/printer/pdf_document.h"
#include "host/printer/print_place.h"
#include "host/printer/printer_io.h"

namespace quendravil::host {

class PdfPrinter final : public console::PrinterPort {
 public:
  // A file that is one of the run's inputs (`inputs`) is refused at the open with
  // 55, before it is cut.
  explicit PdfPrinter(std::string path, PaperSize paper = SystemPaperSize(), CloseReport report_at_close = {},
                      InputGuard* inputs = nullptr, std::function<PrintPlace()> print_place = {});
  ~PdfPrinter() override;
  PdfPrinter(const PdfPrinter&) = delete;
  PdfPrinter& operator=(const PdfPrinter&) = delete;

  void Open() override;
  void Write(std::span<const std::uint8_t> bytes) override;
  void Close() noexcept override;

 private:
  bool WriteToFile(std::span<const std::uint8_t> bytes);
  // The document completed and the file closed. Whether something failed that no
  // line has raised yet; FailureWords() says what.
  bool Complete() noexcept;
  std::string FailureWords() const;

  std::string path_;
  PaperSize paper_;
  CloseReport report_at_close_;
  InputGuard* inputs_;
  std::function<PrintPlace()> print_place_;
  // The next line may start a listed file: the first line, and the one after a
  // form-feed line.
  bool file_may_start_ = true;
  int entry_ = 0;  // the listed file the last bookmark went to
  int fd_ = -1;
  int write_error_ = 0;
  bool incomplete_ = false;  // the failure cut the document short
  std::unique_ptr<PdfDocument> document_;
};

}  // namespace quendravil::host
