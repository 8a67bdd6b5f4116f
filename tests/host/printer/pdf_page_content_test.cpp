// The document's own PDF, read back by poppler and qpdf: every code page 437 glyph in
// every style comes back as its character at the place the renderer gives it, the
// pitches stretch the glyphs' boxes, underlines are drawn under the spaces, lines
// made once and copied read as they were printed, and faces fontconfig makes up for
// a missing style (or cannot give as TrueType) still print every character.

#include "host/printer/pdf_page_content.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/base/cp437.h"
#include "host/printer/pdf_document.h"
#include "host/printer/pdf_fonts.h"
#include "host/printer/pdf_writer.h"
#include "support/cups_server.h"
#include "support/temp_dir.h"

namespace quendravil::host {
namespace {

using quendravil::testing::RunCommand;
using quendravil::testing::TempDir;

const PaperSize kA4{"a4", 595.2756, 841.8898};
constexpr int kColumn = kUnitsPerInch / 10;
constexpr int kLine = kUnitsPerInch / 6;
constexpr double kUnitsPerPoint = kUnitsPerInch / 72.0;

void ExpectValid(const std::filesystem::path& pdf) {
  const auto check = RunCommand({"qpdf", "--check", pdf.string()});
  EXPECT_EQ(check.exit_status, 0) << check.output;
}

// A document's bytes, as they come, into `out`.
PdfWriter::Sink InFile(std::ofstream& out) {
  return [&out](std::span<const std::uint8_t> bytes) {
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out.good();
  };
}

// The sheets through the document's own pieces, to a file, checked by qpdf.
void WritePdf(const std::filesystem::path& pdf, const std::vector<PrintedPage>& pages) {
  {
    const PageRenderer renderer(kA4);
    PdfFonts fonts(renderer);
    ASSERT_TRUE(fonts.Embeddable());
    PdfPageContent content(renderer, fonts);
    std::ofstream out(pdf, std::ios::binary);
    PdfWriter writer(InFile(out));
    for (const PrintedPage& page : pages) writer.Page(content.Make(page), kA4.width_pt, kA4.height_pt);
    fonts.Write(writer);
    writer.Finish("", {});
    ASSERT_FALSE(writer.Failed());
  }
  ExpectValid(pdf);
}

struct Word {
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  std::string text;
};

std::string Unescaped(std::string text) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : entities) {
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, std::strlen(entity), character);
    }
  }
  return text;
}

std::vector<Word> Words(const std::filesystem::path& pdf, int page = 1) {
  const auto html =
      RunCommand({"pdftotext", "-bbox", "-f", std::to_string(page), "-l", std::to_string(page), pdf.string(), "-"});
  static const std::regex kWord(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::vector<Word> words;
  for (auto each = std::sregex_iterator(html.output.begin(), html.output.end(), kWord); each != std::sregex_iterator();
       ++each) {
    const std::smatch& word = *each;
    words.push_back(
        {std::stod(word[1]), std::stod(word[2]), std::stod(word[3]), std::stod(word[4]), Unescaped(word[5].str())});
  }
  return words;
}

std::string Text(const std::filesystem::path& pdf) { return RunCommand({"pdftotext", pdf.string(), "-"}).output; }

// Every code but the blanks, 32 a line, each glyph a word of its own (a column apart),
// in each style: its character, and its box where the renderer places the glyph.
TEST(PdfPageContent, EveryCodeInEveryStyleIsItsCharacterAtItsPlace) {
  const PageRenderer renderer(kA4);
  const GridPlacement& grid = renderer.Placement();
  const struct {
    const char* name;
    bool bold, italic;
  } styles[] = {{"plain", false, false}, {"bold", true, false}, {"italic", false, true}, {"bold italic", true, true}};
  const TempDir dir;
  for (const auto& style : styles) {
    SCOPED_TRACE(style.name);
    PrintedPage page;
    std::vector<std::uint8_t> codes;
    for (int code = 0; code < 256; ++code) {
      if (!IsBlankGlyph(static_cast<std::uint8_t>(code))) codes.push_back(static_cast<std::uint8_t>(code));
    }
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const int column = 2 * static_cast<int>(i % 32);
      const int line = 2 * static_cast<int>(i / 32);
      page.glyphs.push_back({column * kColumn, line * kLine, kColumn, codes[i], style.bold, style.italic, false});
    }
    const auto pdf = dir / (std::string(style.name) + ".pdf");
    WritePdf(pdf, {page});
    const std::vector<Word> words = Words(pdf);
    ASSERT_EQ(words.size(), codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const PlacedGlyph& glyph = page.glyphs[i];
      const double x = grid.left_pt + grid.scale * glyph.left / kUnitsPerPoint;
      const double top = grid.top_pt + grid.scale * glyph.top / kUnitsPerPoint;
      EXPECT_EQ(words[i].text, Cp437Utf8(codes[i])) << "code " << int{codes[i]};
      EXPECT_NEAR(words[i].x_min, x, 0.01) << "code " << int{codes[i]};
      EXPECT_NEAR(words[i].x_max - words[i].x_min, grid.scale * 7.2, 0.01) << "code " << int{codes[i]};
      EXPECT_NEAR(words[i].y_min, top, 0.05) << "code " << int{codes[i]};
    }
  }
}

// One line of each pitch, spaces between the words: each word's box is its glyphs'
// count at its pitch, starting at its own column, whatever width came before it.
TEST(PdfPageContent, EachPitchStretchesTheGlyphsToItsWidth) {
  const PageRenderer renderer(kA4);
  const GridPlacement& grid = renderer.Placement();
  const struct {
    const char* name;
    int width;
  } pitches[] = {{"10 cpi", kColumn},
                 {"12 cpi", kUnitsPerInch / 12},
                 {"condensed", kUnitsPerInch * 10 / 171},
                 {"double width", 2 * kColumn}};
  PrintedPage page;
  int top = 0;
  for (const auto& pitch : pitches) {
    int left = 0;
    for (const char c : std::string("ab cde")) {
      page.glyphs.push_back({left, top, pitch.width, static_cast<std::uint8_t>(c), false, false, false});
      left += pitch.width;
    }
    top += kLine;
  }
  const TempDir dir;
  WritePdf(dir / "pitches.pdf", {page});
  const std::vector<Word> words = Words(dir / "pitches.pdf");
  ASSERT_EQ(words.size(), 8u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(pitches[i].name);
    const double width_pt = grid.scale * pitches[i].width / kUnitsPerPoint;
    EXPECT_EQ(words[2 * i].text, "ab");
    EXPECT_EQ(words[2 * i + 1].text, "cde");
    EXPECT_NEAR(words[2 * i].x_min, grid.left_pt, 0.01);
    EXPECT_NEAR(words[2 * i].x_max - words[2 * i].x_min, 2 * width_pt, 0.01);
    EXPECT_NEAR(words[2 * i + 1].x_min, grid.left_pt + 3 * width_pt, 0.01);
    EXPECT_NEAR(words[2 * i + 1].x_max - words[2 * i + 1].x_min, 3 * width_pt, 0.01);
  }
}

// The image of a PDF's first page at 288 dpi, one byte a dot (0 for ink), as pdftoppm
// draws it.
struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> dots;
  bool Dark(double x_pt, double y_pt) const {
    const int x = static_cast<int>(x_pt * 4);
    const int y = static_cast<int>(y_pt * 4);
    return dots[static_cast<std::size_t>(y * width + x)] < 128;
  }
};

Image Drawn(const std::filesystem::path& pdf) {
  const auto stem = pdf.parent_path() / "drawn";
  RunCommand({"pdftoppm", "-gray", "-r", "288", "-f", "1", "-l", "1", "-singlefile", pdf.string(), stem.string()});
  std::ifstream in(stem.string() + ".pgm", std::ios::binary);
  std::string magic;
  int depth = 0;
  Image image;
  in >> magic >> image.width >> image.height >> depth;
  in.get();
  image.dots.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
  in.read(reinterpret_cast<char*>(image.dots.data()), static_cast<std::streamsize>(image.dots.size()));
  return image;
}

// "a   b" underlined beside the same not underlined: the line is under the spaces of
// the first and nowhere under the second.
TEST(PdfPageContent, AnUnderlineRunsUnbrokenUnderTheSpaces) {
  const PageRenderer renderer(kA4);
  const GridPlacement& grid = renderer.Placement();
  PrintedPage page;
  const std::string text = "a   b";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int left = static_cast<int>(i) * kColumn;
    const auto code = static_cast<std::uint8_t>(text[i]);
    page.glyphs.push_back({left, 0, kColumn, code, false, false, true});
    page.glyphs.push_back({left + 40 * kColumn, 0, kColumn, code, false, false, false});
  }
  const TempDir dir;
  WritePdf(dir / "underline.pdf", {page});
  const Image image = Drawn(dir / "underline.pdf");
  ASSERT_GT(image.width, 0);
  const double column = grid.scale * 7.2;
  const double row = grid.top_pt + grid.scale * (renderer.AscentPt() + renderer.UnderlineBelowPt() +
                                                 renderer.UnderlineThicknessPt() / 2);
  for (int i = 0; i < 5; ++i) {
    const double middle = grid.left_pt + (i + 0.5) * column;
    EXPECT_TRUE(image.Dark(middle, row)) << "column " << i;
    EXPECT_FALSE(image.Dark(middle + 40 * column, row)) << "column " << i + 40;
  }
  EXPECT_FALSE(image.Dark(grid.left_pt + 6 * column, row));
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\r\n";
  return all;
}

// More distinct lines than the cache holds, then the first of them again, and one
// line many times over: each comes back where it was printed.
TEST(PdfDocument, LinesMadeOnceReadAsPrintedWhereverTheyComeAgain) {
  std::vector<std::string> lines;
  for (int i = 0; i < 5000; ++i) lines.push_back("line " + std::to_string(i) + " of the batch");
  for (int i = 0; i < 70; ++i) lines.push_back("line " + std::to_string(i) + " of the batch");
  for (int i = 0; i < 70; ++i) lines.push_back("the same line");
  const TempDir dir;
  const auto pdf = dir / "lines.pdf";
  {
    std::ofstream out(pdf, std::ios::binary);
    PdfDocument document(InFile(out), kA4);
    ASSERT_FALSE(document.DrawnByCairo());
    const std::string stream = Lines(lines);
    document.Feed({reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()});
    document.Finish();
  }
  ExpectValid(pdf);
  std::istringstream text(Text(pdf));
  std::vector<std::string> read;
  for (std::string line; std::getline(text, line);) {
    while (!line.empty() && line.front() == '\f') line.erase(0, 1);
    if (!line.empty()) read.push_back(line);
  }
  EXPECT_EQ(read, lines);
}

// A document with no sheet is one blank page, as cairo's is.
TEST(PdfDocument, NothingPrintedIsOneBlankPage) {
  const TempDir dir;
  const auto pdf = dir / "empty.pdf";
  {
    std::ofstream out(pdf, std::ios::binary);
    PdfDocument document(InFile(out), kA4);
    document.Describe("QUENDRAVIL control.fil", "1 of 1: A.TXT");
    document.Finish();
  }
  ExpectValid(pdf);
  const auto info = RunCommand({"pdfinfo", pdf.string()});
  EXPECT_NE(info.output.find("Pages:           1\n"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Title:           QUENDRAVIL control.fil\n"), std::string::npos) << info.output;
}

// fontconfig told to know one font file only, with its rules that make a bold face by
// thickening the strokes and an oblique one by slanting the glyphs; the machine's own
// configuration again at the end.
class PrivateFonts {
 public:
  PrivateFonts(const TempDir& dir, const std::string& font_file) {
    std::filesystem::create_directories(dir / "fonts");
    std::filesystem::create_symlink(font_file, dir / "fonts" / std::filesystem::path(font_file).filename());
    std::ofstream((dir / "fonts.conf").string())
        << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
        << "<dir>" << (dir / "fonts").string() << "</dir>\n<cachedir>" << (dir / "cache").string() << "</cachedir>\n"
        << "<include ignore_missing=\"yes\">/etc/fonts/conf.d/90-synthetic.conf</include>\n</fontconfig>\n";
    ::setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
    FcInitReinitialize();
  }
  ~PrivateFonts() {
    ::unsetenv("FONTCONFIG_FILE");
    FcInitReinitialize();
  }
  PrivateFonts(const PrivateFonts&) = delete;
  PrivateFonts& operator=(const PrivateFonts&) = delete;
};

// How much of a word's box is ink.
std::size_t InkIn(const Image& image, const Word& word) {
  std::size_t dark = 0;
  for (double y = word.y_min; y < word.y_max; y += 0.25) {
    for (double x = word.x_min; x < word.x_max; x += 0.25) dark += image.Dark(x, y) ? 1 : 0;
  }
  return dark;
}

// DejaVu Sans (TrueType) or Nimbus Mono PS (OpenType CFF) alone, in its one upright
// medium face: the bold and oblique styles are that face thickened and slanted as
// fontconfig asks, still text in the document's own fonts; a Type 1 font alone is
// drawn by cairo. Either way each style's words read back.
TEST(PdfDocument, FacesFontconfigMakesUpOrCannotEmbedStillPrintEveryStyle) {
  const struct {
    const char* name;
    const char* font_file;
    bool by_cairo;
  } cases[] = {{"TrueType, one face", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false},
               {"OpenType CFF, one face", "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf", false},
               {"Type 1", "/usr/share/fonts/X11/Type1/NimbusMonoPS-Regular.pfb", true}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    if (!std::filesystem::exists(each.font_file)) {
      ADD_FAILURE() << each.font_file << " is not installed";
      continue;
    }
    const TempDir dir;
    const PrivateFonts fonts(dir, each.font_file);
    const auto pdf = dir / "styles.pdf";
    {
      std::ofstream out(pdf, std::ios::binary);
      PdfDocument document(InFile(out), kA4);
      EXPECT_EQ(document.DrawnByCairo(), each.by_cairo);
      if (!each.by_cairo) {
        const auto& faces = document.Renderer().Faces();
        ASSERT_EQ(faces.size(), 4u);
        EXPECT_FALSE(faces[0].embolden);
        EXPECT_TRUE(faces[1].embolden);
        EXPECT_NE(faces[2].xy, 0.0);
      }
      const std::string stream =
          "words\r\n\x1b"
          "Ewords\x1b"
          "F\r\n\x1b"
          "4words\r\n\x1b"
          "Ewords\r\n";
      document.Feed({reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()});
      document.Finish();
    }
    ExpectValid(pdf);
    // A proportional face's narrow glyphs in the grid's wide cells are words apart
    // for the reader; the lines are gathered by their boxes' tops.
    std::vector<Word> lines;
    for (const Word& word : Words(pdf)) {
      if (lines.empty() || std::abs(lines.back().y_min - word.y_min) > 0.5) {
        lines.push_back(word);
        continue;
      }
      lines.back().text += word.text;
      lines.back().x_max = std::max(lines.back().x_max, word.x_max);
    }
    std::vector<std::string> texts;
    for (const Word& line : lines) texts.push_back(line.text);
    ASSERT_EQ(texts, (std::vector<std::string>{"words", "words", "words", "words"}));
    // The thickened strokes: the bold line holds more ink than the plain one.
    const Image image = Drawn(pdf);
    EXPECT_GT(InkIn(image, lines[1]), InkIn(image, lines[0]) * 11 / 10);
  }
}

// A font removed while the document is open (a package upgraded in the middle of a
// run) is still embedded whole at the end: the glyphs are the ones measured.
TEST(PdfDocument, AFontRemovedDuringTheDocumentIsStillEmbedded) {
  const TempDir dir;
  const auto copy = dir / "DejaVuSansMono.ttf";
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", copy);
  const PrivateFonts fonts(dir, copy.string());
  const auto pdf = dir / "held.pdf";
  {
    std::ofstream out(pdf, std::ios::binary);
    PdfDocument document(InFile(out), kA4);
    ASSERT_FALSE(document.DrawnByCairo());
    const std::string stream = "held text\r\n";
    document.Feed({reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()});
    std::filesystem::remove(copy);
    document.Finish();
  }
  ExpectValid(pdf);
  const auto listed = RunCommand({"pdffonts", pdf.string()});
  EXPECT_NE(listed.output.find("DejaVuSansMono"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find(" yes yes yes "), std::string::npos) << listed.output;
  EXPECT_EQ(Text(pdf).substr(0, 10), "held text\n");
}

}  // namespace
}  // namespace quendravil::host
