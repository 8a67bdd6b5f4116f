// The faces measured with FreeType when the document starts; the subsets made and
// the font objects written when it ends, once every glyph it shows is known.
//
// HarfBuzz's subsetter keeps the glyph indices (HB_SUBSET_FLAGS_RETAIN_GIDS), so the
// content streams can name glyphs by the indices cairo's lookup gave the renderer
// before any subset exists; a glyph left out below the highest kept costs an empty
// entry in the subset's tables. Measured with DejaVu Sans Mono (343 KB): a subset
// of every glyph of the code page is 37 KB, 13 KB deflated; the four faces' subsets
// of every glyph are made and written in 2.6 ms, one face's for a page of text in
// 0.5 ms. The hinting instructions are dropped: printers and PDF readers draw the
// outlines at many pixels a glyph, where the hints change nothing.

#include "host/printer/pdf_fonts.h"

#include <freetype/freetype.h>
#include <freetype/ftadvanc.h>
#include <freetype/tttables.h>
#include <freetype/tttags.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "host/base/cp437.h"

#include <hb-subset.h>

namespace quendravil::host {
namespace {

double Thousandths(long units, int units_per_em) {
  return std::round(100000.0 * static_cast<double>(units) / units_per_em) / 100;
}

// A PostScript name keeps to the characters a PDF name may hold without escapes.
std::string NameOf(const char* postscript, int face) {
  std::string name;
  for (const char* c = postscript ? postscript : ""; *c; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte > 0x20 && byte < 0x7F && std::string_view("()<>[]{}/%#").find(*c) == std::string_view::npos) {
      name += *c;
    }
  }
  return name.empty() ? "Face" + std::to_string(face) : name;
}

// The six capitals that mark a subset's name, from the glyphs it holds, so that two
// subsets of one font in different files are told apart.
std::string SubsetTag(const std::array<bool, 256>& used, const std::string& name) {
  std::uint32_t hash = 2166136261u;
  const auto mix = [&](unsigned value) { hash = (hash ^ value) * 16777619u; };
  for (char c : name) mix(static_cast<unsigned char>(c));
  for (unsigned code = 0; code < 256; ++code) {
    if (used[code]) mix(code);
  }
  std::string tag;
  for (int i = 0; i < 6; ++i) {
    tag += static_cast<char>('A' + hash % 26);
    hash /= 26;
  }
  return tag;
}

std::string ToUnicodeMap(const std::vector<std::pair<unsigned, char32_t>>& glyphs) {
  std::string map =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // A block holds at most 100 entries.
  for (std::size_t from = 0; from < glyphs.size(); from += 100) {
    const std::size_t to = std::min(glyphs.size(), from + 100);
    map += std::to_string(to - from) + " beginbfchar\n";
    for (std::size_t i = from; i < to; ++i) {
      map += '<';
      AppendHex4(map, glyphs[i].first);
      map += "> <";
      AppendHex4(map, static_cast<unsigned>(glyphs[i].second));
      map += ">\n";
    }
    map += "endbfchar\n";
  }
  return map + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// The subset of the face's file holding `glyphs` at their own indices; empty when
// HarfBuzz cannot read the file.
std::string Subset(hb_blob_t* file, int index, const std::vector<unsigned>& glyphs) {
  std::string bytes;
  if (file == nullptr) return bytes;
  hb_face_t* face = hb_face_create(file, static_cast<unsigned>(index));
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (input != nullptr) {
    hb_set_t* wanted = hb_subset_input_glyph_set(input);
    for (unsigned glyph : glyphs) hb_set_add(wanted, glyph);
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING);
    if (hb_face_t* subset = hb_subset_or_fail(face, input)) {
      hb_blob_t* blob = hb_face_reference_blob(subset);
      unsigned length = 0;
      const char* data = hb_blob_get_data(blob, &length);
      if (data != nullptr) bytes.assign(data, length);
      hb_blob_destroy(blob);
      hb_face_destroy(subset);
    }
    hb_subset_input_destroy(input);
  }
  hb_face_destroy(face);
  return bytes;
}

}  // namespace

PdfFonts::PdfFonts(const PageRenderer& renderer) { embeddable_ = Load(renderer); }

const char* PdfFonts::PdfVersion() const {
  for (const Face& face : faces_) {
    if (face.cff) return "1.6";
  }
  return "1.5";
}

bool PdfFonts::Load(const PageRenderer& renderer) {
  const std::vector<PageRenderer::FaceFile>& files = renderer.Faces();
  faces_.resize(files.size());
  std::vector<std::array<bool, 256>> drawn(files.size());
  for (int style = 0; style < PageRenderer::kStyles; ++style) {
    for (int code = 0; code < 256; ++code) {
      const PageRenderer::GlyphSource& source = renderer.Glyph(style, static_cast<std::uint8_t>(code));
      if (source.face < 0) continue;
      const auto face = static_cast<std::size_t>(source.face);
      faces_[face].glyph[static_cast<std::size_t>(code)] = static_cast<unsigned>(source.index);
      drawn[face][static_cast<std::size_t>(code)] = true;
    }
  }
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  bool embeddable = true;
  for (std::size_t i = 0; i < files.size() && embeddable; ++i) {
    // A face whose every glyph the renderer's lookup refused draws nothing, whatever
    // its kind.
    if (std::find(drawn[i].begin(), drawn[i].end(), true) == drawn[i].end()) continue;
    Face& face = faces_[i];
    face.index = files[i].index;
    // HarfBuzz maps the file (or reads it where it cannot): what is measured now is
    // what is embedded at the end, whatever becomes of the file in between.
    face.file.reset(hb_blob_create_from_file_or_fail(files[i].path.c_str()), hb_blob_destroy);
    if (!face.file) {
      embeddable = false;
      break;
    }
    face.stroke_em = files[i].embolden ? 1.0 / 24 : 0;
    FT_Face outline = nullptr;
    unsigned file_length = 0;
    const char* bytes = hb_blob_get_data(face.file.get(), &file_length);
    if (bytes == nullptr || FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes),
                                               static_cast<FT_Long>(file_length), face.index, &outline) != 0) {
      embeddable = false;
      break;
    }
    const auto has_table = [&](FT_ULong tag) {
      FT_ULong length = 0;
      return FT_Load_Sfnt_Table(outline, tag, 0, nullptr, &length) == 0 && length > 0;
    };
    embeddable = FT_IS_SFNT(outline) && FT_IS_SCALABLE(outline) && outline->units_per_EM > 0;
    if (embeddable && !has_table(TTAG_glyf)) {
      face.cff = has_table(TTAG_CFF);
      embeddable = face.cff;
    }
    if (embeddable) {
      const int em = outline->units_per_EM;
      face.postscript_name = NameOf(FT_Get_Postscript_Name(outline), static_cast<int>(i));
      face.ascent = Thousandths(outline->ascender, em);
      face.descent = Thousandths(outline->descender, em);
      face.bbox = {Thousandths(outline->bbox.xMin, em), Thousandths(outline->bbox.yMin, em),
                   Thousandths(outline->bbox.xMax, em), Thousandths(outline->bbox.yMax, em)};
      face.fixed_pitch = FT_IS_FIXED_WIDTH(outline);
      face.cap_height = face.ascent;
      if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(outline, FT_SFNT_OS2))) {
        if (os2->version >= 2 && os2->sCapHeight > 0) face.cap_height = Thousandths(os2->sCapHeight, em);
      }
      if (const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(outline, FT_SFNT_POST))) {
        face.italic_angle = static_cast<double>(post->italicAngle) / 65536.0;
      }
      // A glyph drawn for two characters could map back to only one of them.
      std::vector<unsigned> seen;
      for (int code = 0; code < 256 && embeddable; ++code) {
        if (!drawn[i][static_cast<std::size_t>(code)]) continue;
        const unsigned glyph = face.glyph[static_cast<std::size_t>(code)];
        for (unsigned other : seen) embeddable = embeddable && other != glyph;
        seen.push_back(glyph);
        FT_Fixed advance = 0;
        if (FT_Get_Advance(outline, glyph, FT_LOAD_NO_SCALE, &advance) != 0) embeddable = false;
        face.advance[static_cast<std::size_t>(code)] = Thousandths(static_cast<long>(advance), em);
      }
    }
    FT_Done_Face(outline);
  }
  FT_Done_FreeType(library);
  return embeddable;
}

void PdfFonts::Write(PdfWriter& writer) const {
  std::string resources = "<< /Font <<";
  for (std::size_t i = 0; i < faces_.size(); ++i) {
    const Face& face = faces_[i];
    bool any = false;
    for (bool used : face.used) any = any || used;
    if (!any) continue;
    const int type0 = writer.Reserve();
    WriteFace(writer, face, type0);
    resources += " /F" + std::to_string(i) + " " + std::to_string(type0) + " 0 R";
  }
  writer.Object(writer.Resources(), resources + " >> >>");
}

void PdfFonts::WriteFace(PdfWriter& writer, const Face& face, int type0) const {
  std::vector<std::pair<unsigned, char32_t>> glyphs;  // by index, with the character each draws
  for (unsigned code = 0; code < 256; ++code) {
    if (face.used[code]) glyphs.emplace_back(face.glyph[code], Cp437Glyph(static_cast<std::uint8_t>(code)));
  }
  std::sort(glyphs.begin(), glyphs.end());
  std::vector<unsigned> indices;
  for (const auto& glyph : glyphs) indices.push_back(glyph.first);
  const std::string program = Subset(face.file.get(), face.index, indices);

  const std::string name = SubsetTag(face.used, face.postscript_name) + "+" + face.postscript_name;
  const int cid_font = writer.Reserve();
  const int descriptor = writer.Reserve();
  const int to_unicode = writer.Reserve();
  const int file = program.empty() ? 0 : writer.Reserve();
  const auto ref = [](int number) { return " " + std::to_string(number) + " 0 R"; };

  writer.Object(type0, "<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                           " /Encoding /Identity-H /DescendantFonts [" + ref(cid_font) + " ] /ToUnicode" +
                           ref(to_unicode) + " >>");
  std::string widths = "[";
  for (unsigned code = 0; code < 256; ++code) {
    if (!face.used[code]) continue;
    widths += ' ' + std::to_string(face.glyph[code]) + " [";
    AppendPdfNumber(widths, face.advance[code], 2);
    widths += ']';
  }
  // A CFF font's glyphs are taken by their indices as the character ids, with no map.
  writer.Object(cid_font, std::string("<< /Type /Font /Subtype ") + (face.cff ? "/CIDFontType0" : "/CIDFontType2") +
                              " /BaseFont /" + name +
                              " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                              " /FontDescriptor" +
                              ref(descriptor) + " /DW 0 /W " + widths +
                              (face.cff ? " ] >>" : " ] /CIDToGIDMap /Identity >>"));
  // Flags: symbolic (its own glyph set), fixed pitch, italic.
  const int flags = 4 | (face.fixed_pitch ? 1 : 0) | (face.italic_angle != 0 ? 64 : 0);
  std::string measures =
      "<< /Type /FontDescriptor /FontName /" + name + " /Flags " + std::to_string(flags) + " /FontBBox [";
  for (double edge : face.bbox) {
    measures += ' ';
    AppendPdfNumber(measures, edge, 2);
  }
  measures += " ] /ItalicAngle ";
  AppendPdfNumber(measures, face.italic_angle, 2);
  measures += " /Ascent ";
  AppendPdfNumber(measures, face.ascent, 2);
  measures += " /Descent ";
  AppendPdfNumber(measures, face.descent, 2);
  measures += " /CapHeight ";
  AppendPdfNumber(measures, face.cap_height, 2);
  measures += " /StemV 80";
  if (file != 0) measures += (face.cff ? " /FontFile3" : " /FontFile2") + ref(file);
  writer.Object(descriptor, measures + " >>");
  writer.Stream(to_unicode, "", ToUnicodeMap(glyphs), true);
  if (file != 0) {
    writer.Stream(file, face.cff ? " /Subtype /OpenType" : " /Length1 " + std::to_string(program.size()), program,
                  true);
  }
}

}  // namespace quendravil::host
