#pragma once
// The printer stream as a PDF: laid out as a line printer prints it (page_layout.h)
// and drawn page by page, each page written to the sink as the paper leaves it; the
// fonts, the outline (a bookmark per listed file, or the job's one), the title and
// the index follow at Finish.
//
// The pages are written as content streams of their own (pdf_page_content.h) with
// the faces embedded as subsets (pdf_fonts.h): measured at 200,000 lines, a quarter
// of the time cairo's PDF surface takes for the same pages, which records and
// replays each page and formats every glyph's place on its own. Where a face cannot
// be embedded that way, the document is drawn on cairo's PDF surface with the same
// renderer that draws rasters (page_renderer.h).

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/printer/page_document.h"
#include "host/printer/page_layout.h"
#include "host/printer/page_renderer.h"
#include "host/printer/pdf_fonts.h"
#include "host/printer/pdf_page_content.h"
#include "host/printer/pdf_writer.h"

namespace quendravil::host {

class PdfDocument final : public PageDocument {
 public:
  PdfDocument(Sink sink, const PaperSize& paper, PageLayout::TrailingBlanks blanks = PageLayout::TrailingBlanks::Fed);
  ~PdfDocument() override;
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  void Feed(std::span<const std::uint8_t> bytes) override;
  void Finish() override;
  // A listed file starts in the one document of a whole run (page_layout.h).
  void StartFile() { layout_.StartFile(); }
  bool Failed() const override { return sink_failed_; }
  bool HasSomethingToPrint() const override { return layout_.ShowedAGlyph(); }
  void Describe(const std::string& title, const std::string& entry_name) override;

  const PageRenderer& Renderer() const { return renderer_; }
  const std::string& FontFamilyFor(std::uint8_t code) const { return renderer_.FontFamilyFor(code); }
  // The pages are drawn by cairo: a face the document's own fonts cannot embed.
  bool DrawnByCairo() const { return surface_ != nullptr; }

 private:
  static cairo_status_t WriteToSink(void* closure, const unsigned char* data, unsigned int length);
  // What cairo has written since the last page, to the sink in one piece.
  void Flush();
  void DrawPage(const PrintedPage& page);
  void FinishOnCairo();

  using Bookmark = PdfWriter::Bookmark;

  Sink sink_;
  bool sink_failed_ = false;
  // cairo writes a page as some forty pieces of a few bytes; each a write() or a
  // request's chunk cost more than the page's drawing.
  std::vector<std::uint8_t> pending_;
  bool finished_ = false;
  PageRenderer renderer_;
  PdfFonts fonts_;
  // The document's own writer, or cairo's surface where a face needs it.
  std::unique_ptr<PdfWriter> writer_;
  std::unique_ptr<PdfPageContent> content_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cairo_ = nullptr;
  int pages_drawn_ = 0;
  std::string title_;  // UTF-8; none: the document has no title
  std::vector<Bookmark> bookmarks_;
  PageLayout layout_;
};

}  // namespace quendravil::host
