#pragma once
// A laid-out sheet (page_layout.h) drawn on paper with cairo, on any surface: a PDF's
// pages, a raster's. Each glyph is the code page 437 one, in DejaVu Sans Mono where
// fontconfig has it, placed at its own cell; the text is real text where the surface
// keeps it (a PDF), so it can be selected and searched.
//
// Bold (and double-strike) glyphs are drawn in the family's bold face, italic ones
// in its oblique face; a glyph is drawn at the width its pitch gives it by scaling the
// same font across, so every glyph stays text. Underlined glyphs get one line under
// their whole width, unbroken from glyph to glyph, spaces included.
//
// Where a form goes on its sheet: its 8 inches of print line and its length, counted
// as the boxes of its glyphs (from the left edge of the print line to the right edge
// of its last column's glyph, from the top of the first line's glyphs, their font's
// ascent, to the bottom of the lowest line's at 1/6 in spacing, its descent), sits
// inside a margin of 1/4 inch (6.35 mm, the border most printers cannot print) on
// every side; where the paper is too small for that, the form is scaled down, the
// same across and down, just enough, and in every case centred. That is the standard
// form of 11 in; a shorter form is drawn as the top of it (the same place and scale),
// a longer one by the same rule for its own length.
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

// Where a form lands on the paper: its glyph boxes' rectangle, and the scale.
struct GridPlacement {
  double scale = 1;
  double left_pt = 0;  // the glyph boxes' rectangle, on the paper
  double top_pt = 0;
  double width_pt = 0;
  double height_pt = 0;
};

class PageRenderer {
 public:
  static constexpr double kUnitsPerPoint = kUnitsPerInch / 72.0;
  static constexpr double kMarginPt = 18.0;                  // 1/4 inch
  static constexpr int kStandardWidth = kUnitsPerInch / 10;  // the glyph width the font is sized for

  // Plain, bold, italic, bold italic.
  static constexpr int kStyles = 4;
  static int StyleOf(bool bold, bool italic) { return (bold ? 1 : 0) + (italic ? 2 : 0); }

  struct GlyphSource {
    int face = -1;            // index into the faces; -1 for a glyph that draws nothing
    unsigned long index = 0;  // the glyph's index in its face's font
  };
  // A face as fontconfig prepared it for a style: its font file, and what it adds for
  // a style the font lacks, which cairo applies when it draws.
  struct FaceFile {
    std::string path;
    int index = 0;  // the face in a collection
    // FC_MATRIX, the glyphs' shape (a slant for an oblique made from upright glyphs)
    double xx = 1, xy = 0, yx = 0, yy = 1;
    bool embolden = false;  // FC_EMBOLDEN: the outlines thickened by 1/24 em
  };

  explicit PageRenderer(const PaperSize& paper);
  ~PageRenderer();
  PageRenderer(const PageRenderer&) = delete;
  PageRenderer& operator=(const PageRenderer&) = delete;

  const PaperSize& Paper() const { return paper_; }
  // The standard form's place (11 in, 66 lines at 1/6 in), and any form's.
  const GridPlacement& Placement() const { return placement_; }
  GridPlacement PlacementFor(int form_height) const;

  // Draws the sheet's glyphs in black on `cairo`, whose user space is the paper in
  // points (the caller scales it for a raster's pixels). Shows no page.
  void Draw(cairo_t* cairo, const PrintedPage& page) const;

  // The font family that draws a code's glyph, plain or in a style; empty for one
  // that draws nothing.
  const std::string& FontFamilyFor(std::uint8_t code, bool bold = false, bool italic = false) const;

  // What another drawer of the same sheets needs to put every glyph where Draw does.
  const GlyphSource& Glyph(int style, std::uint8_t code) const {
    return glyphs_[static_cast<std::size_t>(style)][code];
  }
  const std::vector<FaceFile>& Faces() const { return face_files_; }
  double FontSizePt() const { return font_size_pt_; }  // at scale 1, for kStandardWidth
  double AscentPt() const { return ascent_pt_; }
  // Where a glyph at `left` starts, and the baseline of a line at `top`, on the paper
  // in points (y down), for a form of this placement.
  static double XOf(const GridPlacement& placement, int left) {
    return placement.left_pt + placement.scale * left / kUnitsPerPoint;
  }
  double BaselineOf(const GridPlacement& placement, int top) const {
    return placement.top_pt + placement.scale * (ascent_pt_ + top / kUnitsPerPoint);
  }
  double UnderlineBelowPt() const { return underline_below_pt_; }
  double UnderlineThicknessPt() const { return underline_thickness_pt_; }

 private:
  void LoadFonts();
  void LoadStyle(int style);
  void Measure();

  PaperSize paper_;
  GridPlacement placement_;
  double font_size_pt_ = 12;
  double ascent_pt_ = 0;   // the tallest face's, at the font size
  double descent_pt_ = 0;  // the deepest face's
  double widest_advance_pt_ = 0;
  double underline_below_pt_ = 0;  // the underline's top, below the baseline
  double underline_thickness_pt_ = 0;
  std::vector<cairo_font_face_t*> faces_;
  std::vector<std::string> families_;
  std::vector<FaceFile> face_files_;
  std::array<std::array<GlyphSource, 256>, kStyles> glyphs_{};
};

}  // namespace quendravil::host
