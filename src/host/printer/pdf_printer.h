#pragma once
// LPT1 as a PDF file: the stream laid out as a line printer prints it and drawn page
// by page (pdf_document.h), on the system's paper size inside its margins
// (page_renderer.h). The whole run is one document: the line that is only a form
// feed, which ends each listed file, returns the printer's settings to their
// power-on state, as the start of each job does on a print queue.
//
// The file is created (or replaced: a PDF cannot be appended to) at the first line and
// made complete when the channel closes, whichever way the program ends. A file that
// cannot be created is 68 with the system's reason; a write that fails (a full disk)
// is 57 at the next line. The last sheet and the document's index are written at the
// close, after the last screen: a failure then goes to the owner's report.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "console/line_printer.h"
#include "host/base/input_guard.h"
#include "host/printer/pdf_document.h"
#include "host/printer/printer_io.h"

namespace quendravil::host {

class PdfPrinter final : public console::PrinterPort {
 public:
  // A file that is one of the run's inputs (`inputs`) is refused at the open with
  // 55, before it is cut.
  explicit PdfPrinter(std::string path, PaperSize paper = SystemPaperSize(), CloseReport report_at_close = {},
                      InputGuard* inputs = nullptr);
  ~PdfPrinter() override;
  PdfPrinter(const PdfPrinter&) = delete;
  PdfPrinter& operator=(const PdfPrinter&) = delete;

  void Open() override;
  void Write(std::span<const std::uint8_t> bytes) override;
  void Close() noexcept override;

 private:
  bool WriteToFile(std::span<const std::uint8_t> bytes);

  std::string path_;
  PaperSize paper_;
  CloseReport report_at_close_;
  InputGuard* inputs_;
  int fd_ = -1;
  int write_error_ = 0;
  std::unique_ptr<PdfDocument> document_;
};

}  // namespace quendravil::host
