// Sheets drawn as coverage (cairo's A8 images: 0 bare paper, 255 a glyph's ink) and
// turned, a line at a time, into the colour space the printer takes.

#include "host/printer/raster_document.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quendravil::host {
namespace {

// PWG sizes count hundredths of a millimetre: 612 points, 8.5 inches, make 21590.
constexpr double kHundredthsOfMmPerPoint = 2540.0 / 72.0;

// The header of every page: the paper as the PWG names it, at the printer's resolution.
cups_page_header2_t HeaderFor(const PaperSize& paper, const RasterFormat& format) {
  // Rounding to the nearest unit keeps a product just under a whole number from losing one. The
  // media record belongs to libcups and is not freed here.
  cups_page_header2_t header{};
  pwg_media_t* media = pwgMediaForSize(static_cast<int>(std::lround(paper.width_pt * kHundredthsOfMmPerPoint)),
                                       static_cast<int>(std::lround(paper.height_pt * kHundredthsOfMmPerPoint)));
  cupsRasterInitPWGHeader(&header, media, format.type.c_str(), format.x_dpi, format.y_dpi, "one-sided",
                          format.sheet_back.c_str());
  return header;
}

// The paper the header's pixels cover, in points, so that the drawing fills them.
PaperSize PaperOf(const cups_page_header2_t& header, const RasterFormat& format, const std::string& name) {
  // Dots are whole, so the covered paper can differ slightly from the nominal one: 2480 dots at
  // 300 dpi are 595.2 points, where A4 is about 595.28.
  return {name, header.cupsWidth * 72.0 / format.x_dpi, header.cupsHeight * 72.0 / format.y_dpi};
}

}  // namespace

// The members are initialised in the order the class declares them, and these rely on it: the
// header needs format_, the renderer and the line buffer need the header.
RasterDocument::RasterDocument(Sink sink, const PaperSize& paper, RasterFormat format,
                               PageLayout::TrailingBlanks blanks)
    : sink_(std::move(sink)),
      format_(std::move(format)),
      header_(HeaderFor(paper, format_)),
      renderer_(PaperOf(header_, format_, paper.name)),
      line_(header_.cupsBytesPerLine),
      layout_([this](const PrintedPage& page) { WritePage(page); }, blanks) {
  // Opening for writing already sends the stream's sync word through WriteToSink, so sink_ and
  // sink_failed_ must be ready by now.
  raster_ = cupsRasterOpenIO(&RasterDocument::WriteToSink, this, CUPS_RASTER_WRITE_PWG);
  if (raster_ == nullptr) sink_failed_ = true;
}

// Finish comes first because the layout may still hand over a last page, which needs the raster
// stream open.
RasterDocument::~RasterDocument() {
  Finish();
  if (raster_) cupsRasterClose(raster_);
}

// libcups calls this for its output. A failure sticks: the sink is not called again after it has
// refused once.
ssize_t RasterDocument::WriteToSink(void* closure, unsigned char* data, size_t length) {
  auto* self = static_cast<RasterDocument*>(closure);
  if (self->sink_failed_ || !self->sink_({data, length})) {
    self->sink_failed_ = true;
    return -1;
  }
  return static_cast<ssize_t>(length);
}

void RasterDocument::Feed(std::span<const std::uint8_t> bytes) {
  if (!finished_) layout_.Feed(bytes);
}

void RasterDocument::Finish() {
  if (finished_) return;
  // Set before the layout finishes, so a second call, such as the destructor's, does nothing even
  // if the first one threw.
  finished_ = true;
  layout_.Finish();
}

void RasterDocument::WritePage(const PrintedPage& page) {
  if (sink_failed_) return;
  const int width = static_cast<int>(header_.cupsWidth);
  const int height = static_cast<int>(header_.cupsHeight);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
  cairo_t* cairo = cairo_create(image);
  // The renderer draws in points; at 300 dpi one point becomes about 4.17 dots, and each axis has
  // its own resolution.
  cairo_scale(cairo, format_.x_dpi / 72.0, format_.y_dpi / 72.0);
  renderer_.Draw(cairo, page);
  cairo_destroy(cairo);
  cairo_surface_flush(image);
  // Cairo pads its rows, so they are stepped by the stride and not by the width. The flush before
  // this completes pending drawing.
  const unsigned char* coverage = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);

  if (cupsRasterWriteHeader2(raster_, &header_) == 0) sink_failed_ = true;
  for (int y = 0; y < height && !sink_failed_; ++y) {
    const unsigned char* ink = coverage + static_cast<std::ptrdiff_t>(y) * stride;
    if (format_.type == "black_1") {
      // The loop only sets bits, so the previous line's dots must be cleared first.
      std::fill(line_.begin(), line_.end(), 0);
      for (int x = 0; x < width; ++x) {
        // The leftmost dot is the highest bit: x = 10 sets 0x20 in byte 1.
        if (ink[x] >= 128) line_[static_cast<std::size_t>(x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
      }
    } else if (format_.type == "srgb_8") {
      for (int x = 0; x < width; ++x) {
        // Coverage counts ink while the printer's grey counts light, so full ink, 255, becomes 0.
        const auto grey = static_cast<unsigned char>(255 - ink[x]);
        for (int channel = 0; channel < 3; ++channel) line_[static_cast<std::size_t>(x * 3 + channel)] = grey;
      }
    } else {
      for (int x = 0; x < width; ++x) line_[static_cast<std::size_t>(x)] = static_cast<unsigned char>(255 - ink[x]);
    }
    if (cupsRasterWritePixels(raster_, line_.data(), header_.cupsBytesPerLine) == 0) sink_failed_ = true;
  }
  cairo_surface_destroy(image);
}

}  // namespace quendravil::host
