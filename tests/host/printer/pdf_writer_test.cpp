// The file's own pieces: numbers as a page's operators take them, text strings for
// titles and bookmarks, and a whole file that qpdf and poppler read.

#include "host/printer/pdf_writer.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "support/cups_server.h"
#include "support/pdf_outline.h"
#include "support/temp_dir.h"

namespace quendravil::host {
namespace {

using quendravil::testing::RunCommand;
using quendravil::testing::TempDir;

TEST(PdfWriter, NumbersHaveNoTrailingZerosNoExponentAndNoNegativeZero) {
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {0, 3, "0"},
      {1.5, 3, "1.5"},
      {-12.34567, 3, "-12.346"},
      {0.9996, 3, "1"},
      {-0.0004, 3, "0"},
      {602.05, 2, "602.05"},
      {-602.0551, 2, "-602.06"},
      {11.61192, 4, "11.6119"},
      {795.6, 0, "796"},
      {1e-9, 3, "0"},
      {123456789.0, 3, "123456789"},
      {1e20, 3, "100000000000000000000"},
      {std::numeric_limits<double>::quiet_NaN(), 3, "0"},
      {std::numeric_limits<double>::infinity(), 3, "0"},
  };
  for (const auto& each : cases) {
    std::string text = "[";
    AppendPdfNumber(text, each.value, each.decimals);
    EXPECT_EQ(text, std::string("[") + each.text) << each.value << " to " << each.decimals;
  }
}

TEST(PdfWriter, TextStringsAreUtf16WithTheirByteOrderMark) {
  EXPECT_EQ(PdfTextString(""), "<FEFF>");
  EXPECT_EQ(PdfTextString("A1"), "<FEFF00410031>");
  EXPECT_EQ(PdfTextString("\xC3\xA9\xE2\x94\x80"), "<FEFF00E92500>");  // é ─
  EXPECT_EQ(PdfTextString("\xF0\x9F\x98\x80"), "<FEFFD83DDE00>");      // a pair of surrogates
  EXPECT_EQ(PdfTextString("\xFF"), "<FEFF00FF>");                      // a byte that starts nothing
}

// Pages with and without content, a title and bookmarks (one to a page that never
// came): a valid file, its pages, its title, its outline.
TEST(PdfWriter, WritesAFileQpdfAndPopplerReadWhole) {
  const TempDir dir;
  const auto pdf = dir / "pages.pdf";
  {
    std::ofstream out(pdf, std::ios::binary);
    int pieces = 0;
    PdfWriter writer([&](std::span<const std::uint8_t> bytes) {
      ++pieces;
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      return true;
    });
    writer.Page("0 0 10 10 re f\n", 595.2756, 841.8898);
    writer.Flush();
    EXPECT_EQ(pieces, 1) << "a page goes out when it is flushed";
    writer.Page("", 595.2756, 841.8898);
    writer.Object(writer.Resources(), "<< >>");
    writer.Finish("QUENDRAVIL control.fil", {{"1 of 2: A.TXT", 1}, {"2 of 2: B\xC3\xA9.TXT", 9}});
    EXPECT_FALSE(writer.Failed());
  }
  const auto check = RunCommand({"qpdf", "--check", pdf.string()});
  EXPECT_EQ(check.exit_status, 0) << check.output;
  EXPECT_EQ(testing::PdfInfoField(pdf, "Pages"), "2");
  EXPECT_EQ(testing::PdfInfoField(pdf, "Title"), "QUENDRAVIL control.fil");
  EXPECT_EQ(testing::PdfInfoField(pdf, "Creator"), "QUENDRAVIL");
  const std::vector<testing::PdfBookmark> outline = testing::PdfOutline(pdf);
  ASSERT_EQ(outline.size(), 2u);
  EXPECT_EQ(outline[0].title, "1 of 2: A.TXT");
  EXPECT_EQ(outline[0].page, 1);
  EXPECT_EQ(outline[1].page, 2) << "past the last page: the last";
}

// A sink that refuses is remembered, and nothing more is handed to it.
TEST(PdfWriter, ARefusingSinkIsAFailureAndGetsNothingMore) {
  int calls = 0;
  PdfWriter writer([&](std::span<const std::uint8_t>) {
    ++calls;
    return false;
  });
  writer.Page("", 100, 100);
  writer.Flush();
  EXPECT_TRUE(writer.Failed());
  writer.Page("", 100, 100);
  writer.Object(writer.Resources(), "<< >>");
  writer.Finish("", {});
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace quendravil::host
