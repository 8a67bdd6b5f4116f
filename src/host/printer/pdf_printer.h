#pragma once
// LPT1 as a PDF file: the stream laid out as a line printer prints it (pdf_layout.h)
// and drawn page by page on cairo's PDF surface, each glyph the code page 437 one, in
// DejaVu Sans Mono where fontconfig has it. The text is real text in the PDF, so it
// can be selected and searched. The sheet of continuous forms (8 by 11 inches) sits in
// the middle of the system's paper size.
//
// The file is created (or replaced: a PDF cannot be appended to) at the first line and
// made complete when the channel closes, whichever way the program ends. A file that
// cannot be created is 68 with the system's reason; a write that fails (a full disk)
// is 57 at the next line. The last sheet and the document's index are written at the
// close, after the last screen: a failure then goes to the owner's report.

#include <cairo.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "console/line_printer.h"
#include "host/base/input_guard.h"
#include "host/printer/pdf_layout.h"
#include "host/printer/printer_io.h"

namespace quendravil::host {

struct PaperSize {
  std::string name;
  double width_pt = 0;
  double height_pt = 0;
  bool operator==(const PaperSize&) const = default;
};

// The paper that libpaper names for this system (PAPERSIZE, PAPERCONF, /etc/papersize);
// A4 when nothing is set or the name is not one libpaper knows.
PaperSize SystemPaperSize();

// A PDF written through a sink, fed with the printer stream. Anything that wants the
// stream as a PDF (a file, a network printer that takes only PDF) drives one.
class PdfDocument {
 public:
  // Takes every byte of the PDF in order; returns false when it could not.
  using Sink = std::function<bool(std::span<const std::uint8_t>)>;

  PdfDocument(Sink sink, const PaperSize& paper);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  void Feed(std::span<const std::uint8_t> bytes);
  // Draws the last sheet and writes the rest of the file. Later feeds are ignored.
  void Finish();

  // True once the sink has refused bytes; the PDF is then incomplete.
  bool Failed() const { return sink_failed_; }

  // The font family that draws a code's glyph.
  const std::string& FontFamilyFor(std::uint8_t code) const;

 private:
  struct GlyphSource {
    int face = -1;  // index into faces_; -1 for a glyph that draws nothing
    unsigned long index = 0;
  };

  static cairo_status_t WriteToSink(void* closure, const unsigned char* data, unsigned int length);
  void LoadFonts();
  void DrawPage(const PrintedPage& page);

  Sink sink_;
  bool sink_failed_ = false;
  bool finished_ = false;
  double left_pt_ = 0;
  double top_pt_ = 0;
  double font_size_pt_ = 0;
  double baseline_pt_ = 0;  // below a line's top
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cairo_ = nullptr;
  std::vector<cairo_font_face_t*> faces_;
  std::vector<std::string> families_;
  std::array<GlyphSource, 256> glyphs_{};
  PdfLayout layout_;
};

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
