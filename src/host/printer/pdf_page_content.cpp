// A sheet's lines, each made once and copied where it comes again.

#include "host/printer/pdf_page_content.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quendravil::host {
namespace {

constexpr double kUnitsPerPoint = PageRenderer::kUnitsPerPoint;
// A pen this close to a glyph's place is at it: a thousandth of a point is far below
// anything a reader or a printer shows.
constexpr double kSamePlacePt = 0.0005;

// A glyph index as the two bytes of a literal string: half the bytes of hexadecimal
// for zlib to pack. A line end is escaped, as a reader takes a bare one for LF.
void AppendGlyphIndex(std::string& out, unsigned index) {
  const auto plain = [](unsigned byte) {
    return byte != '(' && byte != ')' && byte != '\\' && byte != '\r' && byte != '\n';
  };
  if (plain(index >> 8) && plain(index & 0xFF)) {
    const char bytes[2] = {static_cast<char>(index >> 8), static_cast<char>(index & 0xFF)};
    out.append(bytes, 2);
    return;
  }
  for (const unsigned byte : {(index >> 8) & 0xFF, index & 0xFF}) {
    switch (byte) {
      case '(':
      case ')':
      case '\\':
        out += '\\';
        out += static_cast<char>(byte);
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += static_cast<char>(byte);
    }
  }
}

template <typename T>
void AppendRaw(std::string& key, T value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  key.append(bytes, sizeof value);
}

}  // namespace

PdfPageContent::PdfPageContent(const PageRenderer& renderer, PdfFonts& fonts) : renderer_(renderer), fonts_(fonts) {}

const std::string& PdfPageContent::Make(const PrintedPage& page) {
  content_.clear();
  rules_.clear();
  // Each content stream starts from the page's initial text state.
  face_ = -1;
  stroke_pt_ = 0;
  const GridPlacement placement = renderer_.PlacementFor(page.height);
  const double scale = placement.scale;
  const double size = renderer_.FontSizePt() * scale;
  const double below = scale * renderer_.UnderlineBelowPt();
  const double thickness = scale * renderer_.UnderlineThicknessPt();
  const double paper_height = renderer_.Paper().height_pt;
  const std::vector<PlacedGlyph>& glyphs = page.glyphs;
  for (std::size_t from = 0; from < glyphs.size();) {
    std::size_t to = from + 1;
    while (to < glyphs.size() && glyphs[to].top == glyphs[from].top) ++to;
    const std::span<const PlacedGlyph> line(glyphs.data() + from, to - from);

    // The key: the placement, the glyph count, the codes, then each glyph whose place,
    // width or style is not the one the glyph before it leads to (the first always).
    key_.clear();
    AppendRaw(key_, scale);
    AppendRaw(key_, placement.left_pt);
    AppendRaw(key_, static_cast<std::uint32_t>(line.size()));
    for (const PlacedGlyph& glyph : line) key_ += static_cast<char>(glyph.code);
    const PlacedGlyph* before = nullptr;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const PlacedGlyph& glyph = line[i];
      const int style = (glyph.bold ? 1 : 0) | (glyph.italic ? 2 : 0) | (glyph.underline ? 4 : 0);
      if (before == nullptr || glyph.left != before->left + before->width || glyph.width != before->width ||
          glyph.bold != before->bold || glyph.italic != before->italic || glyph.underline != before->underline) {
        AppendRaw(key_, static_cast<std::uint32_t>(i));
        AppendRaw(key_, glyph.left);
        AppendRaw(key_, glyph.width);
        key_ += static_cast<char>(style);
      }
      before = &glyph;
    }
    auto found = lines_.find(key_);
    if (found == lines_.end()) {
      if (lines_.size() >= kCachedLines) lines_.clear();
      Line made;
      MakeLine(line, placement, made);
      found = lines_.emplace(key_, std::move(made)).first;
    }
    const Line& made = found->second;
    const double baseline = paper_height - renderer_.BaselineOf(placement, line.front().top);
    std::uint32_t at = 0;
    for (const Line::Run& run : made.runs) {
      if (content_.empty()) content_ = "BT\n";
      SetFace(run.face, size);
      content_.append(made.text, at, run.head_end - at);
      AppendPdfNumber(content_, baseline);
      content_.append(made.text, run.head_end, run.end - run.head_end);
      at = run.end;
    }
    for (const Line::Rule& rule : made.rules) {
      AppendPdfNumber(rules_, rule.x_pt);
      rules_ += ' ';
      AppendPdfNumber(rules_, baseline - (below + thickness));
      rules_ += ' ';
      AppendPdfNumber(rules_, rule.width_pt);
      rules_ += ' ';
      AppendPdfNumber(rules_, thickness);
      rules_ += " re\n";
    }
    from = to;
  }
  if (!content_.empty()) content_ += "ET\n";
  if (!rules_.empty()) content_ += rules_ + "f\n";
  return content_;
}

void PdfPageContent::SetFace(int face, double size_pt) {
  if (face == face_) return;
  face_ = face;
  content_ += "/F" + std::to_string(face) + " 1 Tf\n";
  const double stroke = size_pt * fonts_.StrokeEm(face);
  if (stroke == stroke_pt_) return;
  if (stroke > 0) {
    AppendPdfNumber(content_, stroke);
    content_ += " w 2 Tr\n";
  } else {
    content_ += "0 Tr\n";
  }
  stroke_pt_ = stroke;
}

void PdfPageContent::MakeLine(std::span<const PlacedGlyph> line, const GridPlacement& placement, Line& made) {
  const double scale = placement.scale;
  const auto x_of = [&](int left) { return PageRenderer::XOf(placement, left); };
  const double size = renderer_.FontSizePt() * scale;
  const std::vector<PageRenderer::FaceFile>& faces = renderer_.Faces();
  std::string& out = made.text;

  bool in_string = false;
  int run_face = -1;
  int run_width = 0;
  double across = 0;  // the run's Tm, across: the font's size stretched to the width
  double pen = 0;     // where the next glyph of the run goes, unmoved
  const auto end_run = [&] {
    if (run_face < 0) return;
    if (in_string) out += ')';
    out += "]TJ\n";
    in_string = false;
    made.runs.back().end = static_cast<std::uint32_t>(out.size());
  };
  for (const PlacedGlyph& placed : line) {
    const PageRenderer::GlyphSource& source =
        renderer_.Glyph(PageRenderer::StyleOf(placed.bold, placed.italic), placed.code);
    if (source.face < 0) continue;
    fonts_.Use(source.face, placed.code);
    const double x = x_of(placed.left);
    if (source.face != run_face || placed.width != run_width) {
      end_run();
      run_face = source.face;
      run_width = placed.width;
      // The font's shape (FC_MATRIX, y up as in FreeType) under its size, the size
      // stretched across to the pitch.
      across = size * run_width / PageRenderer::kStandardWidth;
      if (run_face != matrix_face_ || run_width != matrix_width_ || scale != matrix_scale_) {
        const PageRenderer::FaceFile& shape = faces[static_cast<std::size_t>(run_face)];
        matrix_face_ = run_face;
        matrix_width_ = run_width;
        matrix_scale_ = scale;
        matrix_.clear();
        AppendPdfNumber(matrix_, across * shape.xx, 4);
        matrix_ += ' ';
        AppendPdfNumber(matrix_, size * shape.yx, 4);
        matrix_ += ' ';
        AppendPdfNumber(matrix_, across * shape.xy, 4);
        matrix_ += ' ';
        AppendPdfNumber(matrix_, size * shape.yy, 4);
        matrix_ += ' ';
      }
      out += matrix_;
      AppendPdfNumber(out, x);
      out += ' ';
      made.runs.push_back({run_face, static_cast<std::uint32_t>(out.size()), 0});
      out += " Tm\n[";
      pen = x;
    } else if (std::abs(x - pen) > kSamePlacePt) {
      // TJ's number moves the pen back by thousandths of the text space's unit.
      const double move = std::round((pen - x) * 1000 / across * 100) / 100;
      if (in_string) out += ')';
      in_string = false;
      // Most gaps are a blank or two at the run's pitch: the same few numbers.
      if (move != move_ || across != move_across_) {
        move_ = move;
        move_across_ = across;
        move_text_.clear();
        AppendPdfNumber(move_text_, move, 2);
      }
      out += move_text_;
      pen -= move * across / 1000;
    }
    if (!in_string) out += '(';
    in_string = true;
    AppendGlyphIndex(out, static_cast<unsigned>(source.index));
    pen += fonts_.Advance(source.face, placed.code) * across / 1000;
  }
  end_run();

  for (const UnderlineStretch& stretch : UnderlineStretches(line)) {
    made.rules.push_back({x_of(stretch.from), scale * (stretch.to - stretch.from) / kUnitsPerPoint});
  }
}

}  // namespace quendravil::host
