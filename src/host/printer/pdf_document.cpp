// The document's own writer, or the PDF surface behind the renderer, written
// through the sink.

#include "host/printer/pdf_document.h"

#include <algorithm>
#include <utility>

#include "host/base/cp437.h"

#include <cairo-pdf.h>

namespace quendravil::host {

PdfDocument::PdfDocument(Sink sink, const PaperSize& paper, PageLayout::TrailingBlanks blanks)
    : sink_(std::move(sink)),
      renderer_(paper),
      fonts_(renderer_),
      layout_([this](const PrintedPage& page) { DrawPage(page); }, blanks) {
  if (fonts_.Embeddable()) {
    writer_ = std::make_unique<PdfWriter>(
        [this](std::span<const std::uint8_t> bytes) {
          if (!sink_failed_) sink_failed_ = !sink_(bytes);
          return !sink_failed_;
        },
        fonts_.PdfVersion());
    content_ = std::make_unique<PdfPageContent>(renderer_, fonts_);
    return;
  }
  surface_ = cairo_pdf_surface_create_for_stream(&PdfDocument::WriteToSink, this, paper.width_pt, paper.height_pt);
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "QUENDRAVIL");
  cairo_ = cairo_create(surface_);
}

PdfDocument::~PdfDocument() {
  Finish();
  if (cairo_) cairo_destroy(cairo_);
  if (surface_) cairo_surface_destroy(surface_);
}

cairo_status_t PdfDocument::WriteToSink(void* closure, const unsigned char* data, unsigned int length) {
  auto* self = static_cast<PdfDocument*>(closure);
  if (self->sink_failed_) return CAIRO_STATUS_WRITE_ERROR;
  self->pending_.insert(self->pending_.end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

void PdfDocument::Flush() {
  if (pending_.empty() || sink_failed_) return;
  sink_failed_ = !sink_(pending_);
  pending_.clear();
}

void PdfDocument::Feed(std::span<const std::uint8_t> bytes) {
  if (!finished_) layout_.Feed(bytes);
}

void PdfDocument::Describe(const std::string& title, const std::string& entry_name) {
  if (finished_) return;
  if (!title.empty()) title_ = Utf8From437(title);
  // What is printed next goes on the page after those the paper has left.
  if (!entry_name.empty()) bookmarks_.push_back({Utf8From437(entry_name), pages_drawn_ + 1});
}

void PdfDocument::Finish() {
  if (finished_) return;
  finished_ = true;
  layout_.Finish();
  if (surface_ != nullptr) {
    FinishOnCairo();
    return;
  }
  // cairo's surface ends a document with nothing drawn with one blank page; so does
  // this one, so that every PDF made here has a page to show, and no bookmark.
  if (writer_->PageCount() == 0) {
    writer_->Page("", renderer_.Paper().width_pt, renderer_.Paper().height_pt);
    bookmarks_.clear();
  }
  fonts_.Write(*writer_);
  writer_->Finish(title_, bookmarks_);
}

void PdfDocument::FinishOnCairo() {
  if (!title_.empty()) cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, title_.c_str());
  // A bookmark to a page that never came (a file whose form feed a stop cut off)
  // points at the last page; with no page at all there is nothing to point at.
  for (const Bookmark& bookmark : bookmarks_) {
    if (pages_drawn_ == 0) break;
    const std::string link = "page=" + std::to_string(std::min(bookmark.page, pages_drawn_));
    cairo_pdf_surface_add_outline(surface_, CAIRO_PDF_OUTLINE_ROOT, bookmark.name.c_str(), link.c_str(),
                                  cairo_pdf_outline_flags_t{});
  }
  cairo_surface_finish(surface_);
  Flush();
}

void PdfDocument::DrawPage(const PrintedPage& page) {
  if (writer_ != nullptr) {
    writer_->Page(content_->Make(page), renderer_.Paper().width_pt, renderer_.Paper().height_pt);
    writer_->Flush();
    ++pages_drawn_;
    return;
  }
  renderer_.Draw(cairo_, page);
  cairo_show_page(cairo_);
  ++pages_drawn_;
  Flush();
}

}  // namespace quendravil::host
