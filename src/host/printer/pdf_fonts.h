#pragma once
// The renderer's faces as a PDF's fonts: each a Type 0 font whose character ids are
// the glyph indices (Identity-H), over a CIDFontType2 (CIDToGIDMap /Identity) for a
// TrueType face or a CIDFontType0 for an OpenType CFF one, embedded as a subset of
// its file made by HarfBuzz (the glyph indices kept), with the glyphs' widths as
// FreeType gives them and a ToUnicode map from each glyph back to its code page 437
// character, so that the text can be selected and searched.
//
// Only an sfnt outline face can be embedded this way; a document with any other (a
// bitmap or Type 1 font that fontconfig picked for a missing glyph), or with a face
// that draws two characters with one glyph, is drawn by cairo instead
// (Embeddable()).

#include <hb.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/printer/page_renderer.h"
#include "host/printer/pdf_writer.h"

namespace quendravil::host {

class PdfFonts {
 public:
  explicit PdfFonts(const PageRenderer& renderer);
  PdfFonts(const PdfFonts&) = delete;
  PdfFonts& operator=(const PdfFonts&) = delete;

  bool Embeddable() const { return embeddable_; }
  // The PDF version the fonts need: 1.6 for an OpenType font program, else 1.5.
  const char* PdfVersion() const;

  // A glyph's advance in 1/1000 of the font's size, exactly as the font's /W gives it.
  double Advance(int face, std::uint8_t code) const { return faces_[static_cast<std::size_t>(face)].advance[code]; }
  // What thickens a face's strokes (FC_EMBOLDEN), in em; 0 for none.
  double StrokeEm(int face) const { return faces_[static_cast<std::size_t>(face)].stroke_em; }
  void Use(int face, std::uint8_t code) { faces_[static_cast<std::size_t>(face)].used[code] = true; }

  // The fonts of the faces used, and the resources object naming them /F0, /F1, ...
  // after their faces. Each face's file is held from the start, so a font replaced
  // or removed during the run (a package upgraded) still gives the glyphs measured;
  // one HarfBuzz cannot subset is named without its glyphs, for the reader to draw
  // with its own.
  void Write(PdfWriter& writer) const;

 private:
  struct Face {
    std::shared_ptr<hb_blob_t> file;  // the font file's bytes as they were measured
    int index = 0;
    std::array<unsigned, 256> glyph{};  // by code; 0: not in this face
    std::array<double, 256> advance{};
    std::array<bool, 256> used{};
    double stroke_em = 0;
    std::string postscript_name;
    double ascent = 0, descent = 0, cap_height = 0, italic_angle = 0;  // 1/1000 em
    std::array<double, 4> bbox{};
    bool fixed_pitch = false;
    bool cff = false;  // PostScript outlines (an OpenType CFF font), else TrueType
  };

  bool Load(const PageRenderer& renderer);
  void WriteFace(PdfWriter& writer, const Face& face, int type0) const;

  std::vector<Face> faces_;
  bool embeddable_ = false;
};

}  // namespace quendravil::host
