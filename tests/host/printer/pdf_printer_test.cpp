// The PDF port on real files, read back with poppler: every code page 437 glyph
// comes back as its character, the fonts that draw them, and the refusals with
// their numbers and the system's reasons.

#include "host/printer/pdf_printer.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/base/cp437.h"
#include "support/temp_dir.h"

namespace quendravil::host {
namespace {

using quendravil::testing::TempDir;

std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  ::pclose(pipe);
  return text;
}

void Print(PdfPrinter& printer, const std::string& bytes) {
  printer.Write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

bool HasDejaVuSansMono() {
  return Output("fc-list 'DejaVu Sans Mono' family").find("DejaVu Sans Mono") != std::string::npos;
}

TEST(PdfDocument, DejaVuSansMonoDrawsEveryCodePage437Glyph) {
  if (!HasDejaVuSansMono()) GTEST_SKIP() << "DejaVu Sans Mono is not installed";
  PdfDocument document([](std::span<const std::uint8_t>) { return true; }, SystemPaperSize());
  for (int code = 1; code < 255; ++code) {
    if (code == 0x20) continue;
    EXPECT_EQ(document.FontFamilyFor(static_cast<std::uint8_t>(code)), "DejaVu Sans Mono") << "code " << code;
  }
  // The blanks draw nothing at all.
  EXPECT_EQ(document.FontFamilyFor(0x20), "");
  EXPECT_EQ(document.FontFamilyFor(0xFF), "");
}

TEST(PdfPrinter, EveryGlyphComesBackAsItsCharacter) {
  const TempDir dir;
  const auto pdf = dir / "glyphs.pdf";
  std::string expected;
  {
    PdfPrinter printer(pdf.string());
    printer.Open();
    // 32 codes a line, each line starting with a letter so that the text keeps its
    // columns; the codes below 20h are controls in the stream and are not sent.
    for (int first = 0x20; first < 0x100; first += 32) {
      std::string line = "|";
      std::string text = "|";
      for (int code = first; code < first + 32; ++code) {
        line += static_cast<char>(code);
        text += code == 0xFF ? std::string(" ") : std::string(Cp437Utf8(static_cast<std::uint8_t>(code)));
      }
      Print(printer, line + "\r\n");
      while (text.ends_with(' ')) text.pop_back();
      expected += text + "\n";
    }
    printer.Close();
  }
  std::string text = Output("pdftotext -layout '" + pdf.string() + "' -");
  std::string lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\f')) line.pop_back();
    if (!line.empty()) lines += line + "\n";
    start = end + 1;
  }
  EXPECT_EQ(lines, expected);
}

TEST(PdfPrinter, AFileThatCannotBeCreatedIsNoPrinterWithTheReason) {
  const struct {
    const char* path;
    const char* cause;
  } cases[] = {
      {"/nonexistent-dir/out.pdf", "cannot create /nonexistent-dir/out.pdf: No such file or directory"},
      // "pdf:" alone: no name to put in the sentence, so it says what is missing.
      {"", "LPT1 pdf: names no file (pdf:FILE)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    PdfPrinter printer(c.path);
    try {
      printer.Open();
      ADD_FAILURE() << "opened";
    } catch (const console::DeviceError& refused) {
      EXPECT_EQ(refused.number, console::error::kDeviceUnavailable);
      EXPECT_EQ(refused.cause, c.cause);
    }
  }
}

// The file is written a sheet at a time, so a full disk shows at the line that ends
// a sheet.
TEST(PdfPrinter, AFullDiskIsAnIoErrorWithTheReasonWhenASheetIsWritten) {
  PdfPrinter printer("/dev/full");
  printer.Open();
  try {
    for (int line = 1; line <= 66; ++line) Print(printer, "A line\r\n");
    FAIL() << "written";
  } catch (const console::DeviceError& refused) {
    EXPECT_EQ(refused.number, console::error::kDeviceIoError);
    EXPECT_EQ(refused.cause, "cannot write /dev/full: No space left on device");
  }
  printer.Close();
}

// Less than a sheet is held until the close, which comes after the last screen: a
// full disk then is told to the owner, once, and a failure already raised is not.
TEST(PdfPrinter, AFullDiskAtTheCloseIsReported) {
  const struct {
    const char* name;
    int lines;
    std::vector<std::string> reports;
  } cases[] = {
      {"LastSheetAtTheClose", 3, {"cannot write /dev/full: No space left on device; the PDF is incomplete"}},
      {"AlreadyRaisedAtALine", 66, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> reports;
    PdfPrinter printer("/dev/full", SystemPaperSize(), [&reports](std::string what) { reports.push_back(what); });
    printer.Open();
    try {
      for (int line = 1; line <= c.lines; ++line) Print(printer, "A line\r\n");
    } catch (const console::DeviceError&) {}
    printer.Close();
    EXPECT_EQ(reports, c.reports);
  }
}

TEST(PdfPrinter, AnExistingFileIsReplacedByTheNewDocument) {
  const TempDir dir;
  const auto pdf = dir.Write("old.pdf", std::string(100000, 'x'));
  PdfPrinter printer(pdf.string());
  printer.Open();
  Print(printer, "New\r\n");
  printer.Close();
  EXPECT_NE(Output("pdfinfo '" + pdf.string() + "'").find("Pages:           1\n"), std::string::npos);
  EXPECT_EQ(Output("pdftotext '" + pdf.string() + "' -").substr(0, 4), "New\n");
}

// The document is completed at the form feed that ends the run's last file, and
// only there: a form-feed line of that file's own, the same bytes, comes before its
// end and leaves the document open for the lines after it.
TEST(PdfPrinter, IsCompleteAtTheLastFilesFormFeedAndNotBefore) {
  const TempDir dir;
  const auto pdf = dir / "run.pdf";
  PrintPlace place;
  place.count = 2;
  PdfPrinter printer(pdf.string(), SystemPaperSize(), {}, nullptr, [&place] { return place; });
  const auto pages = [&] {
    const std::string info = Output("pdfinfo '" + pdf.string() + "' 2>/dev/null");
    const auto at = info.find("Pages:");
    return at == std::string::npos ? 0 : std::stoi(info.substr(at + 6));
  };
  const std::string form_feed = "\f\r\n";
  printer.Open();
  place.entry = 1;
  Print(printer, "First\r\n");
  place.file_read = true;
  Print(printer, form_feed);
  EXPECT_EQ(pages(), 0) << "a file before the last leaves the document open";
  place.entry = 2;
  place.file_read = false;
  Print(printer, "Second\r\n");
  Print(printer, form_feed);  // the file's own
  EXPECT_EQ(pages(), 0) << "the last file's own form feed leaves the document open";
  Print(printer, "Second, page two\r\n");
  place.file_read = true;
  Print(printer, form_feed);
  EXPECT_EQ(pages(), 3) << "complete before the channel closes";
  printer.Close();
  EXPECT_EQ(pages(), 3);
  EXPECT_EQ(Output("pdftotext -f 3 -l 3 '" + pdf.string() + "' -").substr(0, 17), "Second, page two\n");
}

}  // namespace
}  // namespace quendravil::host
