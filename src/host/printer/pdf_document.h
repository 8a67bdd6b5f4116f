#pragma once
// The printer stream as a PDF: laid out as a line printer prints it (page_layout.h)
// and drawn page by page on cairo's PDF surface (page_renderer.h), each page written
// to the sink as the paper leaves it; the fonts, the outline (a bookmark per listed
// file, or the job's one), the title and the index follow at Finish.

#include <cairo.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/printer/page_document.h"
#include "host/printer/page_layout.h"
#include "host/printer/page_renderer.h"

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

 private:
  static cairo_status_t WriteToSink(void* closure, const unsigned char* data, unsigned int length);
  // What cairo has written since the last page, to the sink in one piece.
  void Flush();
  void DrawPage(const PrintedPage& page);

  struct Bookmark {
    std::string name;  // UTF-8
    int page = 1;      // from 1
  };

  Sink sink_;
  bool sink_failed_ = false;
  // cairo writes a page as some forty pieces of a few bytes; each a write() or a
  // request's chunk cost more than the page's drawing.
  std::vector<std::uint8_t> pending_;
  bool finished_ = false;
  PageRenderer renderer_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cairo_ = nullptr;
  int pages_drawn_ = 0;
  std::string title_;  // UTF-8; none: the document has no title
  std::vector<Bookmark> bookmarks_;
  PageLayout layout_;
};

}  // namespace quendravil::host
