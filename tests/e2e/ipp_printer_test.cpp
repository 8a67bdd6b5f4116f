// A batch printed through the built program to a driverless network printer, CUPS's
// ippeveprinter on a free port of the loopback, with no CUPS queue in between: each
// listed file is a job of its own, named as a CUPS queue's jobs are, sent as a PDF
// of the printed pages where the printer takes PDF (also where it takes text as
// well), as a PWG raster of them where it takes raster and no PDF, and as UTF-8 text
// where it takes only text.

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/cups_server.h"
#include "support/ipp_everywhere.h"
#include "support/pdf_outline.h"
#include "support/quendravil_run.h"

namespace quendravil::testing {
namespace {

constexpr const char* kCompletion = "Quendravil jobs completed ... press any key to exit.";

struct FormatCase {
  const char* name;
  std::string formats;   // what the printer lists
  std::string expected;  // the format each job is sent in
  bool encrypted;        // ipps:// (the printer takes both on its one port)
};

void PrintTo(const FormatCase& test, std::ostream* out) { *out << test.name; }

class IppBatch : public ::testing::TestWithParam<FormatCase> {};

// The text a spooled document shows: itself for text, pdftotext's for a PDF.
std::string TextOf(const std::filesystem::path& document, bool pdf) {
  if (!pdf) return ReadAll(document);
  const auto text = document.string() + ".txt";
  RunCommand({"pdftotext", "-layout", document.string(), text});
  return ReadAll(text);
}

// A PWG raster read back with libcups: each page's header, and the darkest of a few
// rows around where `line` of the grid falls (lines of 12 pt from the top margin).
struct RasterPage {
  cups_page_header2_t header{};
  int inked_pixels = 0;      // in the sampled rows of line 1
  int blank_rows_inked = 0;  // in rows well below the text
};

std::vector<RasterPage> ReadRaster(const std::filesystem::path& document) {
  std::vector<RasterPage> pages;
  const int fd = ::open(document.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return pages;
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
  RasterPage page;
  while (raster != nullptr && cupsRasterReadHeader2(raster, &page.header)) {
    std::vector<unsigned char> row(page.header.cupsBytesPerLine);
    const unsigned dpi = page.header.HWResolution[1];
    // Line 1's glyphs lie between the top margin (1/4 in, less the centring) and
    // about an inch down; the middle of the sheet, on a file of two lines, is bare.
    for (unsigned y = 0; y < page.header.cupsHeight; ++y) {
      if (cupsRasterReadPixels(raster, row.data(), page.header.cupsBytesPerLine) == 0) break;
      const bool text_band = y >= dpi / 4 && y < dpi;
      const bool bare_band = y >= page.header.cupsHeight / 2 && y < page.header.cupsHeight / 2 + dpi;
      int inked = 0;
      for (unsigned x = 0; x < page.header.cupsWidth; ++x) {
        if (page.header.cupsBitsPerPixel == 1) {
          inked += (row[x / 8] >> (7 - x % 8)) & 1;
        } else {
          inked += row[x * page.header.cupsBitsPerPixel / 8] < 128;
        }
      }
      if (text_band) page.inked_pixels += inked;
      if (bare_band && inked > 0) ++page.blank_rows_inked;
    }
    pages.push_back(page);
    page = {};
  }
  if (raster) cupsRasterClose(raster);
  ::close(fd);
  return pages;
}

TEST_P(IppBatch, SendsEachListedFileAsAJobNamedAsForCups) {
  const FormatCase& test = GetParam();
  IppEverywherePrinter printer(test.formats);
  if (!printer.Failure().empty()) GTEST_SKIP() << printer.Failure();

  std::string uri = printer.Uri();
  if (test.encrypted) uri.replace(0, 3, "ipps");
  QuendravilRun run({.lpt1 = uri, .environment = {}, .shell_command = "exec \"$Q\" 2> err.txt"});
  run.WriteFile("CONTROL.FIL", "REPORT.TXT\r\nMEMO.TXT\r\nLIST.TXT\r\n");
  run.WriteFile("REPORT.TXT", "Quarterly report\r\nNet result: 42\r\n");
  run.WriteFile("MEMO.TXT", "Memo to all staff\r\n");
  run.WriteFile("LIST.TXT", "Item one\r\nItem two\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();
  if (!screen.WaitForText(12, kCompletion)) {
    run.AnswerKeyRequest();
    FAIL() << screen.Dump() << ReadAll(run.Dir() / "err.txt") << printer.Log();
  }
  screen.Type("x");
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);

  std::vector<IppEverywherePrinter::Job> jobs;
  WaitFor([&] {
    jobs = printer.Jobs();
    if (jobs.size() < 3) return false;
    for (const auto& job : jobs) {
      if (job.document.empty()) return false;
    }
    return true;
  });
  if (test.encrypted) {
    EXPECT_TRUE(std::filesystem::exists(printer.TrustedCertificate())) << "trusted on first use, and remembered";
  }
  const std::string name = "QUENDRAVIL control.fil: ";
  const std::vector<std::string> titles = {name + "REPORT.TXT (1 of 3)", name + "MEMO.TXT (2 of 3)",
                                           name + "LIST.TXT (3 of 3)"};
  const std::vector<std::string> entries = {"1 of 3: REPORT.TXT", "2 of 3: MEMO.TXT", "3 of 3: LIST.TXT"};
  const std::vector<std::vector<std::string>> lines = {
      {"Quarterly report", "Net result: 42"}, {"Memo to all staff"}, {"Item one", "Item two"}};
  ASSERT_EQ(jobs.size(), titles.size()) << printer.Log();
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(jobs[i].name, titles[i]);
    ASSERT_FALSE(jobs[i].document.empty()) << jobs[i].name << " left no document";
    const std::string document = ReadAll(jobs[i].document);
    const bool pdf = test.expected == "application/pdf";
    EXPECT_EQ(jobs[i].format, test.expected) << jobs[i].document;
    if (test.expected == "image/pwg-raster") {
      // One sheet a file, at the printer's resolution nearest 300 dpi, on its paper,
      // the text's rows inked and the bare middle of the sheet white.
      const std::vector<RasterPage> pages = ReadRaster(jobs[i].document);
      ASSERT_EQ(pages.size(), 1u) << jobs[i].document;
      const cups_page_header2_t& header = pages[0].header;
      EXPECT_EQ(header.HWResolution[0], 300u);
      EXPECT_EQ(header.HWResolution[1], 300u);
      EXPECT_EQ(header.cupsColorSpace, CUPS_CSPACE_SW) << "sgray_8 where the printer takes it";
      EXPECT_EQ(header.cupsBitsPerPixel, 8u);
      EXPECT_NEAR(header.cupsWidth, header.PageSize[0] * 300.0 / 72, 2);
      EXPECT_NEAR(header.cupsHeight, header.PageSize[1] * 300.0 / 72, 2);
      EXPECT_GT(pages[0].inked_pixels, 500) << "the first line's glyphs";
      EXPECT_EQ(pages[0].blank_rows_inked, 0);
      continue;
    }
    if (pdf) {
      EXPECT_TRUE(document.starts_with("%PDF-")) << jobs[i].document;
      // The job's document is titled as the job, with one bookmark, to its file.
      EXPECT_EQ(PdfInfoField(jobs[i].document, "Title"), titles[i]);
      EXPECT_EQ(PdfOutline(jobs[i].document), (std::vector<PdfBookmark>{{entries[i], 1}}));
    } else {
      EXPECT_EQ(document, lines[i].size() == 2 ? lines[i][0] + "\r\n" + lines[i][1] + "\r\n\f" : lines[i][0] + "\r\n\f")
          << "the text as printed, the job ending with its form feed";
    }
    const std::string text = TextOf(jobs[i].document, pdf);
    for (const auto& line : lines[i]) EXPECT_NE(text.find(line), std::string::npos) << line << " not in " << text;
    for (std::size_t other = 0; other < lines.size(); ++other) {
      if (other != i) {
        EXPECT_EQ(text.find(lines[other][0]), std::string::npos) << "one file per job: " << text;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, IppBatch,
    // A printer that takes both PDF and text gets PDF: the pages as
    // printed, where its text filter would read the bytes as its own.
    ::testing::Values(FormatCase{"PdfWhereTextIsOfferedToo", "application/pdf,text/plain", "application/pdf", false},
                      FormatCase{"PdfWhereRasterIsOfferedToo", "application/pdf,image/pwg-raster", "application/pdf",
                                 false},
                      FormatCase{"RasterWhereNoPdfIsTaken", "image/pwg-raster", "image/pwg-raster", false},
                      FormatCase{"OverTls", "text/plain", "text/plain", true}),
    [](const auto& test) { return std::string(test.param.name); });

// A printer that takes only text gets UTF-8: box drawing and accented letters as their
// characters, the head's moves kept, the printer's codes consumed.
TEST(IppTextPrinter, GetsTheTextAsUtf8) {
  IppEverywherePrinter printer("text/plain");
  if (!printer.Failure().empty()) GTEST_SKIP() << printer.Failure();
  QuendravilRun run({.lpt1 = printer.Uri(), .environment = {}, .shell_command = "exec \"$Q\" 2> err.txt"});
  run.WriteFile("CONTROL.FIL", "BOX.TXT\r\n");
  run.WriteFile("BOX.TXT",
                "\xC9\xCD\xBB caf\x82 \x81"
                "ber\r\n\x1b"
                "E\tBold\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  FinishAtTheCompletionScreen(run);
  std::vector<IppEverywherePrinter::Job> jobs;
  ASSERT_TRUE(WaitFor([&] {
    jobs = printer.Jobs();
    return jobs.size() == 1 && !jobs[0].document.empty();
  })) << printer.Log();
  EXPECT_EQ(ReadAll(jobs[0].document), "╔═╗ café über\r\n\tBold\r\n\f");
  EXPECT_EQ(jobs[0].format, "text/plain");
}

}  // namespace
}  // namespace quendravil::testing
