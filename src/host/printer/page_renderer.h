#pragma once
// A laid-out sheet (page_layout.h) drawn on paper with cairo, on any surface: a PDF's
// pages, a raster's. Each glyph is the code page 437 one, in DejaVu Sans Mono where
// fontconfig has it, placed at its own cell; the text is real text where the surface
// keeps it (a PDF), so it can be selected and searched.
//
// Where the sheet goes on the paper: the grid of 80 columns at 10 per inch and 66
// lines at 6 per inch, counted as the boxes of its glyphs (from the left edge of
// column 1 to the right edge of column 80's glyph, from the top of line 1's glyphs,
// their font's ascent, to the bottom of line 66's, its descent), sits inside a margin
// of 1/4 inch (6.35 mm, the border most printers cannot print) on every side; where
// the paper is too small for that, the grid is scaled down, the same across and down,
// just enough, and in every case centred.
//
//   A4 (210 x 297 mm)      the 8 in of 80 columns fit in 210 mm less the margins
//                          only at 97.1 %
//   Letter (8.5 x 11 in)   the 66 lines' glyph boxes, 11 in and a little, fit in
//                          11 in less the margins only at 95.2 %

#include <cairo.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/printer/page_layout.h"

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

// Where the grid lands on the paper: its glyph boxes' rectangle, and the scale.
struct GridPlacement {
  double scale = 1;
  double left_pt = 0;  // the glyph boxes' rectangle, on the paper
  double top_pt = 0;
  double width_pt = 0;
  double height_pt = 0;
};

class PageRenderer {
 public:
  static constexpr double kMarginPt = 18.0;  // 1/4 inch

  explicit PageRenderer(const PaperSize& paper);
  ~PageRenderer();
  PageRenderer(const PageRenderer&) = delete;
  PageRenderer& operator=(const PageRenderer&) = delete;

  const PaperSize& Paper() const { return paper_; }
  const GridPlacement& Placement() const { return placement_; }

  // Draws the sheet's glyphs in black on `cairo`, whose user space is the paper in
  // points (the caller scales it for a raster's pixels). Shows no page.
  void Draw(cairo_t* cairo, const PrintedPage& page) const;

  // The font family that draws a code's glyph; empty for one that draws nothing.
  const std::string& FontFamilyFor(std::uint8_t code) const;

 private:
  struct GlyphSource {
    int face = -1;  // index into faces_; -1 for a glyph that draws nothing
    unsigned long index = 0;
  };

  void LoadFonts();
  void Place();

  PaperSize paper_;
  GridPlacement placement_;
  double font_size_pt_ = 12;
  double ascent_pt_ = 0;   // the tallest face's, at the font size
  double descent_pt_ = 0;  // the deepest face's
  double widest_advance_pt_ = 0;
  std::vector<cairo_font_face_t*> faces_;
  std::vector<std::string> families_;
  std::array<GlyphSource, 256> glyphs_{};
};

}  // namespace quendravil::host
