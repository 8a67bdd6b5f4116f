#pragma once
// A laid-out sheet as a PDF content stream, drawn where PageRenderer::Draw puts it on
// cairo (the same placement, font size, pitch stretch, styles and underlines), in
// the page's own space (points, y up).
//
// A sheet is taken a line at a time (the glyphs struck one after another on one
// line of the form). Each line is moved to its baseline with `cm` and drawn from
// bytes that depend only on its glyphs: a run of glyphs of one face at one width is
// one Tm and one TJ of their 2-byte glyph indices, a gap (a blank, a glyph placed
// away from the last one's advance) a number inside the TJ; its underlines filled
// rectangles. Those bytes are kept for lines that come again (a small cache keyed by
// the line's glyphs), so a repeated line costs its place and a copy.

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

#include "host/printer/page_layout.h"
#include "host/printer/page_renderer.h"
#include "host/printer/pdf_fonts.h"

namespace quendravil::host {

class PdfPageContent {
 public:
  PdfPageContent(const PageRenderer& renderer, PdfFonts& fonts);

  // The sheet's content stream; valid until the next call.
  const std::string& Make(const PrintedPage& page);

 private:
  void MakeLine(std::span<const PlacedGlyph> line, const GridPlacement& placement, std::string& out);

  // A line's bytes are held for at most this many distinct lines; then the cache
  // starts again.
  static constexpr std::size_t kCachedLines = 4096;

  const PageRenderer& renderer_;
  PdfFonts& fonts_;
  std::unordered_map<std::string, std::string> lines_;
  std::string key_;
  std::string content_;
  // The last run's matrix but its place, and the last gap's number, as written.
  int matrix_face_ = -1;
  int matrix_width_ = 0;
  double matrix_scale_ = 0;
  std::string matrix_;
  double move_ = 0;
  double move_across_ = 0;
  std::string move_text_ = "0";
};

}  // namespace quendravil::host
