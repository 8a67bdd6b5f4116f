// The fonts, a form's place on the paper, and the glyphs drawn.
//
// Fonts: fontconfig ranks the installed fonts for "DejaVu Sans Mono", and for its bold,
// oblique and bold oblique styles; each of the 256 glyphs is looked up in a style's
// order and drawn from the first font that has it, so a machine without DejaVu still
// gets every glyph that some font has. The size is the one at which the first plain
// font's advance is one column at 10 cpi (7.2 pt), and every glyph is placed at its
// own place, so a fallback font of another width cannot shift the columns.
//
// A glyph's box is what a reader of the PDF takes it to cover (pdftotext -bbox): its
// advance across, its font's ascent above the baseline and descent below. DejaVu Sans
// Mono's box is 1.164 em high, 13.9 pt at the size of a column's width: more than the
// 12 pt line, so the boxes of two lines overlap by 1.9 pt and the grid's boxes reach
// that much beyond its 66 lines (the baseline sits in the middle of its line's box).

#include "host/printer/page_renderer.h"

#include <fontconfig/fontconfig.h>
#include <paper.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "host/base/cp437.h"

#include <cairo-ft.h>

namespace quendravil::host {
namespace {

constexpr double kPointsPerInch = 72.0;
constexpr double kColumnPitchPt = kPointsPerInch / 10.0;  // 10 characters per inch
constexpr double kLinePitchPt = kPointsPerInch / 6.0;     // 6 lines per inch
constexpr const char* kFontFamily = "DejaVu Sans Mono";

const PaperSize kA4{"a4", 595.2756, 841.8898};

const std::string kNoFamily;

PageRenderer::FaceFile FaceFileOf(FcPattern* font) {
  PageRenderer::FaceFile file;
  FcChar8* path = nullptr;
  if (FcPatternGetString(font, FC_FILE, 0, &path) == FcResultMatch && path) {
    file.path = reinterpret_cast<const char*>(path);
  }
  FcPatternGetInteger(font, FC_INDEX, 0, &file.index);
  FcMatrix* matrix = nullptr;
  if (FcPatternGetMatrix(font, FC_MATRIX, 0, &matrix) == FcResultMatch && matrix) {
    file.xx = matrix->xx;
    file.xy = matrix->xy;
    file.yx = matrix->yx;
    file.yy = matrix->yy;
  }
  FcBool embolden = FcFalse;
  if (FcPatternGetBool(font, FC_EMBOLDEN, 0, &embolden) == FcResultMatch) file.embolden = embolden == FcTrue;
  return file;
}

}  // namespace

PaperSize SystemPaperSize() {
  PaperSize size = kA4;
  paperinit();
  if (char* name = systempapername()) {
    if (const paper* info = paperinfo(name)) {
      size = {papername(info), paperpswidth(info), paperpsheight(info)};
    }
    std::free(name);
  }
  paperdone();
  return size;
}

PageRenderer::PageRenderer(const PaperSize& paper) : paper_(paper) {
  LoadFonts();
  placement_ = PlacementFor(PrintedPage::kStandardHeight);
}

PageRenderer::~PageRenderer() {
  for (cairo_font_face_t* face : faces_) cairo_font_face_destroy(face);
}

void PageRenderer::LoadFonts() {
  for (int style = 0; style < kStyles; ++style) LoadStyle(style);
  Measure();
}

void PageRenderer::LoadStyle(int style) {
  std::string name = kFontFamily;
  if ((style & 1) != 0) name += ":bold";
  if ((style & 2) != 0) name += ":oblique";
  FcConfig* config = FcConfigGetCurrent();
  FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str()));
  FcConfigSubstitute(config, wanted, FcMatchPattern);
  FcDefaultSubstitute(wanted);
  FcResult result = FcResultNoMatch;
  FcFontSet* ranked = FcFontSort(config, wanted, FcFalse, nullptr, &result);
  std::vector<int> face_of_font(ranked ? static_cast<std::size_t>(ranked->nfont) : 0, -1);

  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    if (IsBlankGlyph(byte) || ranked == nullptr) continue;
    for (int i = 0; i < ranked->nfont; ++i) {
      FcCharSet* charset = nullptr;
      if (FcPatternGetCharSet(ranked->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch ||
          !FcCharSetHasChar(charset, Cp437Glyph(byte))) {
        continue;
      }
      if (face_of_font[i] < 0) {
        // The prepared pattern carries what fontconfig adds for a style the font lacks
        // (a slant, emboldening), which cairo then applies.
        FcPattern* font = FcFontRenderPrepare(config, wanted, ranked->fonts[i]);
        faces_.push_back(cairo_ft_font_face_create_for_pattern(font));
        FcChar8* family = nullptr;
        FcPatternGetString(font, FC_FAMILY, 0, &family);
        families_.emplace_back(family ? reinterpret_cast<const char*>(family) : "");
        face_files_.push_back(FaceFileOf(font));
        FcPatternDestroy(font);
        face_of_font[i] = static_cast<int>(faces_.size()) - 1;
      }
      glyphs_[static_cast<std::size_t>(style)][byte].face = face_of_font[i];
      break;
    }
  }
  if (ranked) FcFontSetDestroy(ranked);
  FcPatternDestroy(wanted);
}

void PageRenderer::Measure() {
  // The glyph indices and the faces' measures, taken on a surface of no size, with
  // the outlines' own measures: an image surface rounds them to its pixels by default
  // (measured: the advance of "0" at size 1 came out as 1, not 0.602).
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cairo = cairo_create(scratch);
  cairo_font_options_t* unhinted = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(unhinted, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(unhinted, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cairo, unhinted);
  cairo_font_options_destroy(unhinted);
  for (std::size_t face = 0; face < faces_.size(); ++face) {
    cairo_set_font_face(cairo, faces_[face]);
    cairo_set_font_size(cairo, 1.0);
    if (face == 0) {
      cairo_text_extents_t zero{};
      cairo_text_extents(cairo, "0", &zero);
      if (zero.x_advance > 0) font_size_pt_ = kColumnPitchPt / zero.x_advance;
    }
    cairo_set_font_size(cairo, font_size_pt_);
    cairo_scaled_font_t* scaled = cairo_get_scaled_font(cairo);
    if (face == 0) {
      if (FT_Face outline = cairo_ft_scaled_font_lock_face(scaled)) {
        if (outline->units_per_EM > 0) {
          underline_below_pt_ = -font_size_pt_ * outline->underline_position / outline->units_per_EM;
          underline_thickness_pt_ = font_size_pt_ * outline->underline_thickness / outline->units_per_EM;
        }
        cairo_ft_scaled_font_unlock_face(scaled);
      }
    }
    for (int style = 0; style < kStyles; ++style) {
      for (int code = 0; code < 256; ++code) {
        GlyphSource& source = glyphs_[static_cast<std::size_t>(style)][static_cast<std::size_t>(code)];
        if (source.face != static_cast<int>(face)) continue;
        const std::string_view utf8 = Cp437Utf8(static_cast<std::uint8_t>(code));
        cairo_glyph_t* found = nullptr;
        int count = 0;
        if (cairo_scaled_font_text_to_glyphs(scaled, 0, 0, utf8.data(), static_cast<int>(utf8.size()), &found, &count,
                                             nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
            count == 1) {
          source.index = found[0].index;
          if (style == 0) {
            // The plain faces' measures place the form; the styles share them.
            cairo_font_extents_t extents{};
            cairo_scaled_font_extents(scaled, &extents);
            ascent_pt_ = std::max(ascent_pt_, extents.ascent);
            descent_pt_ = std::max(descent_pt_, extents.descent);
            cairo_text_extents_t glyph{};
            cairo_scaled_font_glyph_extents(scaled, found, 1, &glyph);
            widest_advance_pt_ = std::max(widest_advance_pt_, glyph.x_advance);
          }
        } else {
          source.face = -1;
        }
        cairo_glyph_free(found);
      }
    }
  }
  cairo_destroy(cairo);
  cairo_surface_destroy(scratch);
  if (ascent_pt_ == 0 && descent_pt_ == 0) ascent_pt_ = descent_pt_ = kLinePitchPt / 2;
  if (underline_thickness_pt_ <= 0) {
    underline_below_pt_ = 0.1 * font_size_pt_;
    underline_thickness_pt_ = 0.05 * font_size_pt_;
  }
}

GridPlacement PageRenderer::PlacementFor(int form_height) const {
  const double height = form_height / kUnitsPerPoint - kLinePitchPt + ascent_pt_ + descent_pt_;
  if (form_height < PrintedPage::kStandardHeight && placement_.scale > 0) {
    // A short form is the top of a standard one: at its place and scale, so that its
    // lines sit where a full sheet's first lines do.
    GridPlacement placement = placement_;
    placement.height_pt = std::max(0.0, height * placement.scale);
    return placement;
  }
  GridPlacement placement;
  const double width =
      PageLayout::kLineWidth / kUnitsPerPoint - kColumnPitchPt + std::max(kColumnPitchPt, widest_advance_pt_);
  const double room_across = paper_.width_pt - 2 * kMarginPt;
  const double room_down = paper_.height_pt - 2 * kMarginPt;
  placement.scale = std::max(0.0, std::min({1.0, room_across / width, room_down / height}));
  placement.width_pt = width * placement.scale;
  placement.height_pt = height * placement.scale;
  placement.left_pt = (paper_.width_pt - placement.width_pt) / 2;
  placement.top_pt = (paper_.height_pt - placement.height_pt) / 2;
  return placement;
}

const std::string& PageRenderer::FontFamilyFor(std::uint8_t code, bool bold, bool italic) const {
  const int face = glyphs_[static_cast<std::size_t>(StyleOf(bold, italic))][code].face;
  return face < 0 ? kNoFamily : families_[static_cast<std::size_t>(face)];
}

void PageRenderer::Draw(cairo_t* cairo, const PrintedPage& page) const {
  // The scale goes into the font's size and the glyphs' places rather than into
  // cairo's matrix: a PDF reader takes a glyph's width from its font at the size it
  // is shown, and with the matrix scaled saw gaps between the glyphs of a word
  // (pdftotext put four spaces for one). A pitch other than 10 cpi is the font's own
  // matrix stretched across, which the reader takes the width from the same way.
  const GridPlacement placement = PlacementFor(page.height);
  const double scale = placement.scale;
  const auto x_of = [&](int left) { return XOf(placement, left); };
  const auto baseline_of = [&](int top) { return BaselineOf(placement, top); };
  cairo_save(cairo);
  cairo_set_source_rgb(cairo, 0, 0, 0);
  // Runs of glyphs from one font at one width go out in one call, each glyph with its
  // text, so that a PDF maps every glyph back to its character.
  std::string text;
  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_text_cluster_t> clusters;
  int run_face = -1;
  int run_width = 0;
  const auto flush = [&] {
    if (glyphs.empty()) return;
    cairo_set_font_face(cairo, faces_[static_cast<std::size_t>(run_face)]);
    cairo_matrix_t size;
    cairo_matrix_init_scale(&size, font_size_pt_ * scale * run_width / kStandardWidth, font_size_pt_ * scale);
    cairo_set_font_matrix(cairo, &size);
    cairo_show_text_glyphs(cairo, text.data(), static_cast<int>(text.size()), glyphs.data(),
                           static_cast<int>(glyphs.size()), clusters.data(), static_cast<int>(clusters.size()),
                           cairo_text_cluster_flags_t{});
    text.clear();
    glyphs.clear();
    clusters.clear();
  };
  for (const PlacedGlyph& placed : page.glyphs) {
    const GlyphSource& source = glyphs_[static_cast<std::size_t>(StyleOf(placed.bold, placed.italic))][placed.code];
    if (source.face < 0) continue;
    if (source.face != run_face || placed.width != run_width) {
      flush();
      run_face = source.face;
      run_width = placed.width;
    }
    const std::string_view utf8 = Cp437Utf8(placed.code);
    text.append(utf8);
    glyphs.push_back({source.index, x_of(placed.left), baseline_of(placed.top)});
    clusters.push_back({static_cast<int>(utf8.size()), 1});
  }
  flush();

  // The underlines: one stroke for each stretch of underlined glyphs that follow one
  // another on a line, as the printer's head drew it.
  for (const UnderlineStretch& stretch : UnderlineStretches(page.glyphs)) {
    cairo_rectangle(cairo, x_of(stretch.from), baseline_of(stretch.top) + scale * underline_below_pt_,
                    scale * (stretch.to - stretch.from) / kUnitsPerPoint, scale * underline_thickness_pt_);
  }
  cairo_fill(cairo);
  cairo_restore(cairo);
}

}  // namespace quendravil::host

// gcc says it builds for AddressSanitizer with __SANITIZE_ADDRESS__, clang (the fuzz
// programs) only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define QUENDRAVIL_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUENDRAVIL_LEAK_CHECKED 1
#endif
#endif
#if defined(QUENDRAVIL_LEAK_CHECKED)
// Measured with fontconfig 2.14.1: parsing its XML configuration loses 288 bytes once
// a process, inside the library (FcConfigParseAndLoad through expat), whatever the
// caller does. The leak checker is told to pass over that library's own allocations.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
