// The PDF surface behind the renderer, written through the sink.

#include "host/printer/pdf_document.h"

#include <utility>

#include <cairo-pdf.h>

namespace quendravil::host {

PdfDocument::PdfDocument(Sink sink, const PaperSize& paper, PageLayout::TrailingBlanks blanks)
    : sink_(std::move(sink)), renderer_(paper), layout_([this](const PrintedPage& page) { DrawPage(page); }, blanks) {
  surface_ = cairo_pdf_surface_create_for_stream(&PdfDocument::WriteToSink, this, paper.width_pt, paper.height_pt);
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "QUENDRAVIL");
  cairo_ = cairo_create(surface_);
}

PdfDocument::~PdfDocument() {
  Finish();
  cairo_destroy(cairo_);
  cairo_surface_destroy(surface_);
}

cairo_status_t PdfDocument::WriteToSink(void* closure, const unsigned char* data, unsigned int length) {
  auto* self = static_cast<PdfDocument*>(closure);
  if (self->sink_failed_) return CAIRO_STATUS_WRITE_ERROR;
  if (!self->sink_({data, length})) {
    self->sink_failed_ = true;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

void PdfDocument::Feed(std::span<const std::uint8_t> bytes) {
  if (!finished_) layout_.Feed(bytes);
}

void PdfDocument::Finish() {
  if (finished_) return;
  finished_ = true;
  layout_.Finish();
  cairo_surface_finish(surface_);
}

void PdfDocument::DrawPage(const PrintedPage& page) {
  renderer_.Draw(cairo_, page);
  cairo_show_page(cairo_);
}

}  // namespace quendravil::host
