// What each printer gets: a driverless printer's document chosen from the attributes
// it answers with, and the text, raster and PDF documents read back.

#include "host/printer/document_format.h"

#include <cups/cups.h>
#include <cups/raster.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/printer/text_document.h"

namespace quendravil::host {
namespace {

using namespace std::string_literals;

// What a printer is to answer. The defaults let a case name only what matters to it, and an empty
// member means that the printer does not send the attribute.
struct Attributes {
  Attributes(std::vector<std::string> formats_taken, std::vector<int> raster_dpi = {},
             std::vector<std::string> raster_types = {}, std::vector<std::string> charsets_taken = {},
             std::string media = {})
      : formats(std::move(formats_taken)),
        resolutions(std::move(raster_dpi)),
        types(std::move(raster_types)),
        charsets(std::move(charsets_taken)),
        media_default(std::move(media)) {}
  std::vector<std::string> formats;
  std::vector<int> resolutions;  // square, in dpi
  std::vector<std::string> types;
  std::vector<std::string> charsets;
  std::string media_default;
};

// Builds the reply that a printer would give, without a network. The caller owns it and must free
// it with ippDelete.
ipp_t* Answer(const Attributes& wanted) {
  ipp_t* answer = ippNew();
  const auto strings = [&](ipp_tag_t tag, const char* name, const std::vector<std::string>& values) {
    // An empty list leaves the attribute out altogether, as with a printer that does not support
    // it.
    if (values.empty()) return;
    // The array of pointers lives only for this call, which is enough because CUPS copies the
    // strings into the reply.
    std::vector<const char*> pointers;
    for (const auto& value : values) pointers.push_back(value.c_str());
    ippAddStrings(answer, IPP_TAG_PRINTER, tag, name, static_cast<int>(pointers.size()), nullptr, pointers.data());
  };
  strings(IPP_TAG_MIMETYPE, "document-format-supported", wanted.formats);
  strings(IPP_TAG_KEYWORD, "pwg-raster-document-type-supported", wanted.types);
  strings(IPP_TAG_CHARSET, "document-charset-supported", wanted.charsets);
  if (!wanted.media_default.empty()) {
    ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-default", nullptr, wanted.media_default.c_str());
  }
  if (!wanted.resolutions.empty()) {
    // The same array serves as horizontal and vertical resolution, which makes each one square.
    ippAddResolutions(answer, IPP_TAG_PRINTER, "pwg-raster-document-resolution-supported",
                      static_cast<int>(wanted.resolutions.size()), IPP_RES_PER_INCH, wanted.resolutions.data(),
                      wanted.resolutions.data());
  }
  return answer;
}

// Letter paper in points, 1/72 inch: 612 / 72 = 8.5 inches wide and 792 / 72 = 11 high. It differs
// from the A5 that one case gives as the printer's default, so the test can tell whose paper was
// taken.
const PaperSize kSystemPaper{"letter", 612, 792};

// One printer and the format it should get. A refusal other than null means that no format is
// expected, and the test then skips the fields for kind, raster, charset and paper.
struct ChoiceCase {
  const char* name;
  Attributes attributes;
  DocumentKind kind;
  RasterFormat raster;  // for raster
  bool names_charset;   // for text
  const char* paper;    // the paper's name
  const char* refusal;  // a part of it, when there is no choice
};

void PrintTo(const ChoiceCase& test, std::ostream* out) { *out << test.name; }

class DriverlessChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DriverlessChoiceTest, TakesPdfThenRasterThenText) {
  const ChoiceCase& test = GetParam();
  ipp_t* answer = Answer(test.attributes);
  const DriverlessChoice choice = ChooseDriverlessFormat(answer, kSystemPaper);
  // Freed before the checks, so the choice may not point into the reply.
  ippDelete(answer);
  if (test.refusal) {
    EXPECT_FALSE(choice.format);
    // Looks for a part of the message, so the wording around the list of formats may change.
    EXPECT_NE(choice.refusal.find(test.refusal), std::string::npos) << choice.refusal;
    return;
  }
  // ASSERT and not EXPECT, because the lines below dereference the format.
  ASSERT_TRUE(choice.format) << choice.refusal;
  EXPECT_EQ(choice.format->kind, test.kind);
  // For other kinds the raster settings mean nothing and a case only carries a filler there.
  if (test.kind == DocumentKind::PwgRaster) {
    EXPECT_EQ(choice.format->raster, test.raster);
  }
  EXPECT_EQ(choice.format->names_charset, test.names_charset);
  EXPECT_EQ(choice.format->paper.name, test.paper);
}

const RasterFormat kAnyRaster{};

// The resolution nearest 300 dpi wins: of 150, 600 and 360 the distances are 150, 300 and 60, so
// 360 is taken. Grey comes before black and black before colour, whatever the printer's order. A
// printer offering only cmyk_8 raster falls through to text, and names_charset is set only where
// utf-8 is listed.
INSTANTIATE_TEST_SUITE_P(
    Printers, DriverlessChoiceTest,
    ::testing::Values(
        ChoiceCase{"PdfBeforeText", Attributes{{"text/plain", "application/pdf"}}, DocumentKind::Pdf, kAnyRaster, false,
                   "letter", nullptr},
        ChoiceCase{"PdfBeforeRaster", Attributes{{"image/pwg-raster", "application/pdf"}, {300}, {"sgray_8"}},
                   DocumentKind::Pdf, kAnyRaster, false, "letter", nullptr},
        ChoiceCase{"RasterGreyNearest300",
                   Attributes{{"image/pwg-raster", "text/plain"}, {150, 600, 360}, {"srgb_8", "black_1", "sgray_8"}},
                   DocumentKind::PwgRaster, RasterFormat{"sgray_8", 360, 360, "normal"}, false, "letter", nullptr},
        ChoiceCase{"RasterBlackBeforeColour", Attributes{{"image/pwg-raster"}, {600, 1200}, {"srgb_8", "black_1"}},
                   DocumentKind::PwgRaster, RasterFormat{"black_1", 600, 600, "normal"}, false, "letter", nullptr},
        ChoiceCase{"RasterOnThePrintersPaper",
                   Attributes{{"image/pwg-raster"}, {300}, {"srgb_8"}, {}, "iso_a5_148x210mm"}, DocumentKind::PwgRaster,
                   RasterFormat{"srgb_8", 300, 300, "normal"}, false, "A5", nullptr},
        ChoiceCase{"RasterInNoSpaceDrawnHereFallsToText",
                   Attributes{{"image/pwg-raster", "text/plain"}, {300}, {"cmyk_8"}, {"utf-8", "us-ascii"}},
                   DocumentKind::Utf8Text, kAnyRaster, true, "letter", nullptr},
        ChoiceCase{"TextWithoutUtf8Listed", Attributes{{"text/plain"}, {}, {}, {"us-ascii"}}, DocumentKind::Utf8Text,
                   kAnyRaster, false, "letter", nullptr},
        ChoiceCase{"NothingDrawnHere", Attributes{{"image/urf", "image/jpeg"}}, DocumentKind::Bytes, kAnyRaster, false,
                   "", "(it takes image/urf, image/jpeg)"}),
    [](const auto& test) { return std::string(test.param.name); });

// Runs a whole stream through a TextDocument and collects its output. The result is read after
// Finish, since what happens to blank sheets at the end is not known before the stream is over.
std::string Text(std::string_view stream) {
  std::string out;
  TextDocument document([&out](std::span<const std::uint8_t> bytes) {
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  });
  document.Feed({reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()});
  document.Finish();
  return out;
}

TEST(TextDocument, IsTheStreamAsUtf8EndingWithTheFormFeedAfterItsLastGlyph) {
  // In the case with printer codes, ESC C swallows a 0Ch that would otherwise be a form feed, and
  // ESC K announces 12 columns, so the 12 digits are image data and not text. At 60 dots to the
  // inch they cover 0.2 inch, which becomes two spaces at ten characters to the inch. Sheets left
  // blank between A and B stay, while the one after B goes.
  const struct {
    const char* name;
    std::string stream;
    std::string text;
  } cases[] = {
      {"CodePage437", "\xC9\xCD\xBB \x82\x81\x7F\xFF!\r\n\f\r\n", "╔═╗ éü⌂ !\r\n\f"},
      {"HeadMovesKeptOtherControlsDropped", std::string("a\tb\bc\x00\x07\x0f\x12\r\nd\n\f\r\n", 16),
       "a\tb\bc\r\nd\n\f"},
      {"PrinterCodesConsumedByTheirLengths",
       "\x1b"
       "Ebold\x1b"
       "F \x1b-1u\x1b-0 \x1b"
       "C\x0c"
       "x\x1bzQ\r\n\x1bK\x0c\x00"
       "123456789012"
       "B\r\n"s,
       "bold u xQ\r\n  B\r\n"},
      {"BlankSheetsBetweenKeptAfterDropped", "A\r\n\f\r\n\f\r\nB\r\n\f\r\n\f\r\n", "A\r\n\f\r\n\f\r\nB\r\n\f"},
      {"NoFormFeedAtTheEnd", "A\r\n\r\n", "A\r\n\r\n"},
      {"LeadingBlankLinesKept", "\r\n\r\nA\r\n\f\r\n", "\r\n\r\nA\r\n\f"},
  };
  for (const auto& test : cases) EXPECT_EQ(Text(test.stream), test.text) << test.name;
}

TEST(TextDocument, HasNothingToPrintUntilAGlyphShows) {
  TextDocument document([](std::span<const std::uint8_t>) { return true; });
  // Spaces, line ends, form feeds, a tab and FFh move the head or fill cells but leave no mark, so
  // a stream of these alone is not worth sending.
  const std::string blank = "   \r\n\f\r\n\t\xFF";
  document.Feed({reinterpret_cast<const std::uint8_t*>(blank.data()), blank.size()});
  EXPECT_FALSE(document.HasSomethingToPrint());
  document.Feed({reinterpret_cast<const std::uint8_t*>("x"), 1});
  EXPECT_TRUE(document.HasSomethingToPrint());
}

// The raster read back: each page's header and pixels.
struct ReadPage {
  cups_page_header2_t header{};
  std::vector<unsigned char> pixels;
};

// Decodes PWG raster with the CUPS reader, independently of the code that wrote it. If CUPS cannot
// open the stream, the result is an empty list, which the caller's page count then reports.
std::vector<ReadPage> ReadBack(const std::string& bytes) {
  struct Source {
    const std::string* bytes;
    std::size_t at = 0;
  } source{&bytes};
  cups_raster_t* raster = cupsRasterOpenIO(
      [](void* context, unsigned char* into, size_t size) -> ssize_t {
        // CUPS takes a plain function pointer, so the lambda captures nothing and its position in
        // the data travels through context. It hands out at most what is left and returns 0 at the
        // end.
        auto* from = static_cast<Source*>(context);
        const std::size_t count = std::min(size, from->bytes->size() - from->at);
        std::copy_n(from->bytes->data() + from->at, count, into);
        from->at += count;
        return static_cast<ssize_t>(count);
      },
      &source, CUPS_RASTER_READ);
  std::vector<ReadPage> pages;
  ReadPage page;
  while (raster && cupsRasterReadHeader2(raster, &page.header)) {
    // The size follows the header's line length and not the width in pixels, because a line of
    // 1-bit pixels packs eight to a byte and a colour line takes three bytes a pixel.
    page.pixels.resize(static_cast<std::size_t>(page.header.cupsBytesPerLine) * page.header.cupsHeight);
    cupsRasterReadPixels(raster, page.pixels.data(), static_cast<unsigned>(page.pixels.size()));
    pages.push_back(std::move(page));
    // The page was moved from, so it gets a fresh value before the next header is read into it.
    page = {};
  }
  if (raster) cupsRasterClose(raster);
  return pages;
}

// Each colour space the printer may take: a solid block (code DBh) drawn black at
// its cell, the paper beside it white, trailing blank sheets dropped.
TEST(RasterDocument, DrawsTheSheetInTheColourSpaceTaken) {
  const PaperSize a4{"a4", 595.2756, 841.8898};
  for (const char* type : {"sgray_8", "black_1", "srgb_8"}) {
    SCOPED_TRACE(type);
    std::string bytes;
    {
      // The document lives only in this inner block, so it is complete and destroyed before its
      // bytes are read back.
      DocumentFormat format;
      format.kind = DocumentKind::PwgRaster;
      format.paper = a4;
      format.raster = {type, 100, 100, "normal"};
      auto document = MakeDocument(format, [&bytes](std::span<const std::uint8_t> out) {
        bytes.append(reinterpret_cast<const char*>(out.data()), out.size());
        return true;
      });
      // One solid block, then two form feeds with no glyph after them. Without the dropping of
      // blank sheets there would be more than one page.
      const std::string stream = "\xDB\r\n\f\r\n\f\r\n";
      document->Feed({reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()});
      EXPECT_TRUE(document->HasSomethingToPrint());
      document->Finish();
      EXPECT_FALSE(document->Failed());
    }
    const std::vector<ReadPage> pages = ReadBack(bytes);
    ASSERT_EQ(pages.size(), 1u) << "the blank sheets after the last glyph are dropped";
    const cups_page_header2_t& header = pages[0].header;
    EXPECT_EQ(header.HWResolution[0], 100u);
    // 595.2756 pt * 100 / 72 is 826.77, cut to 826, and 841.8898 pt gives 1169.29, cut to 1169.
    // Rounding the width to the nearest pixel would give 827.
    EXPECT_EQ(header.cupsWidth, 826u);  // 210 mm at 100 dpi, the part pixel dropped
    EXPECT_EQ(header.cupsHeight, 1169u);
    // The block: column 1 of line 1, the grid's top left; the middle of its cell, and
    // a point well right of it.
    const auto dark = [&](unsigned x, unsigned y) {
      // Lines are found by cupsBytesPerLine, as the header gives it, not by a length worked out
      // from the width.
      const unsigned char* row = pages[0].pixels.data() + static_cast<std::size_t>(y) * header.cupsBytesPerLine;
      // One bit a pixel, the leftmost in the highest bit, and a set bit is black. Pixel 10, for
      // example, is bit 5 of byte 1.
      if (header.cupsBitsPerPixel == 1) return ((row[x / 8] >> (7 - x % 8)) & 1) != 0;
      // In the 8-bit spaces low values are dark, the reverse of the 1-bit case. At 24 bits a pixel
      // the index is 3 * x, the first of the three colour bytes, which is enough to tell black
      // from white.
      return row[x * header.cupsBitsPerPixel / 8] < 128;
    };
    // Asks a renderer for the same paper where the grid lies, so the test does not repeat the
    // margins. The points become pixels by * 100 / 72.
    const PageRenderer renderer(a4);
    const GridPlacement& grid = renderer.Placement();
    const auto cell_x = static_cast<unsigned>((grid.left_pt + 3.5) * 100 / 72);  // a cell is 7 pt wide
    const auto cell_y = static_cast<unsigned>((grid.top_pt + 6.5) * 100 / 72);   // its box 13.5 pt high
    EXPECT_TRUE(dark(cell_x, cell_y));
    // 30 pixels at 100 dpi are 21.6 pt, about three cells of 7 pt to the right, well clear of the
    // block.
    EXPECT_FALSE(dark(cell_x + 30, cell_y));
    EXPECT_FALSE(dark(header.cupsWidth / 2, header.cupsHeight / 2));
  }
}

}  // namespace
}  // namespace quendravil::host
