#pragma once
// The printer stream as PWG raster, for a driverless printer that takes no PDF (IPP
// Everywhere asks every printer for PWG raster, not for PDF): each sheet laid out and
// drawn as for a PDF (page_layout.h, page_renderer.h), on an image of the paper at
// the printer's resolution, and written with libcups's raster writer, one page
// header and its compressed lines a sheet, as the paper leaves it.
//
// The colour space is one the printer lists: sgray_8 (8-bit grey, 255 white) where it
// can, else black_1 (1 bit a dot, 1 black; a dot is black where the glyph covers half
// of it), else srgb_8 (the same grey in each of red, green and blue).

#include <cairo.h>
#include <cups/raster.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/printer/page_document.h"
#include "host/printer/page_layout.h"
#include "host/printer/page_renderer.h"

namespace quendravil::host {

struct RasterFormat {
  std::string type = "sgray_8";  // sgray_8, black_1 or srgb_8
  int x_dpi = 300;
  int y_dpi = 300;
  // How the printer wants the back of a two-sided sheet; one-sided sheets have none,
  // but the header names it.
  std::string sheet_back = "normal";
  bool operator==(const RasterFormat&) const = default;
};

class RasterDocument final : public PageDocument {
 public:
  RasterDocument(Sink sink, const PaperSize& paper, RasterFormat format,
                 PageLayout::TrailingBlanks blanks = PageLayout::TrailingBlanks::Dropped);
  ~RasterDocument() override;
  RasterDocument(const RasterDocument&) = delete;
  RasterDocument& operator=(const RasterDocument&) = delete;

  void Feed(std::span<const std::uint8_t> bytes) override;
  void Finish() override;
  bool Failed() const override { return sink_failed_; }
  bool HasSomethingToPrint() const override { return layout_.ShowedAGlyph(); }

 private:
  static ssize_t WriteToSink(void* closure, unsigned char* data, size_t length);
  void WritePage(const PrintedPage& page);

  Sink sink_;
  bool sink_failed_ = false;
  bool finished_ = false;
  RasterFormat format_;
  cups_page_header2_t header_{};
  PageRenderer renderer_;
  cups_raster_t* raster_ = nullptr;
  std::vector<unsigned char> line_;
  PageLayout layout_;
};

}  // namespace quendravil::host
