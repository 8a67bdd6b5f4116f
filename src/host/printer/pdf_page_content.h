#pragma once
// A laid-out sheet as a PDF content stream, drawn where PageRenderer::Draw puts it on
// cairo (the same placement, font size, pitch stretch, styles and underlines), in
// the page's own space (points, y up).
//
// A sheet is one text object, taken a line at a time (the glyphs struck one after
// another on one line of the form). A run of a line's glyphs of one face at one width
// is one Tm (the font's size, stretched across to the pitch, at the run's place) and
// one TJ of their 2-byte glyph indices, a gap (a blank, a glyph placed away from the
// last one's advance) a number inside the TJ; Tf (and the stroke that thickens a
// made-up bold) comes only where the face changes. A line's runs are bytes that
// depend only on its glyphs but for the baseline in each Tm; they are kept for lines
// that come again (a small cache keyed by the line's glyphs), so a repeated line
// costs its baseline and a copy. The underlines are filled rectangles after the text.

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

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
  // A line's drawing but its baseline: for each run, the text up to the Tm's y and
  // the text after it; the underlines' places.
  struct Line {
    struct Run {
      int face = 0;
      std::uint32_t head_end = 0;  // into text: the Tm's numbers before its y
      std::uint32_t end = 0;       // the Tm and the TJ after its y
    };
    struct Rule {
      double x_pt = 0, width_pt = 0;
    };
    std::string text;
    std::vector<Run> runs;
    std::vector<Rule> rules;
  };

  void MakeLine(std::span<const PlacedGlyph> line, const GridPlacement& placement, Line& out);
  void SetFace(int face, double size_pt);

  // A line's bytes are held for at most this many distinct lines; then the cache
  // starts again.
  static constexpr std::size_t kCachedLines = 4096;

  const PageRenderer& renderer_;
  PdfFonts& fonts_;
  std::unordered_map<std::string, Line> lines_;
  std::string key_;
  std::string content_;
  std::string rules_;  // the sheet's underlines, filled after its text
  // The text state the sheet's content has set so far.
  int face_ = -1;
  double stroke_pt_ = 0;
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
