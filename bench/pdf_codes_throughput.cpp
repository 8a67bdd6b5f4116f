// What the printer's own codes cost on the page: the same long run to pdf: twice,
// once as plain lines and once with a code pair on every line (bold, underline,
// condensed and italic in turn, so the glyph runs change face and width on every
// line), with the ratio of the times.
//
//   bench_pdf_codes_throughput [LINES]     (default 2,000,000 lines of about 60 bytes)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_lines.h"
#include "console/line_printer.h"
#include "host/printer/pdf_printer.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Each line's codes: on before its text, off after it.
constexpr const char* kCodes[][2] = {{"\x1b"
                                      "E",
                                      "\x1b"
                                      "F"},
                                     {"\x1b-1", "\x1b-0"},
                                     {"\x0f", "\x12"},
                                     {"\x1b"
                                      "4",
                                      "\x1b"
                                      "5"}};

// The run as the print run sends it: a form-feed line after every 10,000 lines, as
// after each file of a batch of 10,000-line files.
double PrintRun(const fs::path& pdf, long lines, bool codes) {
  quendravil::host::PdfPrinter port(pdf.string());
  quendravil::console::LinePrinter printer(port);
  std::string line;
  std::string coded;
  const auto start = Clock::now();
  for (long i = 0; i < lines; ++i) {
    MakeLine(i, line);
    if (codes) {
      const auto& pair = kCodes[i % 4];
      coded.assign(pair[0]);
      coded += line;
      coded += pair[1];
      printer.PrinterWriteLine(coded);
    } else {
      printer.PrinterWriteLine(line);
    }
    if ((i + 1) % 10000 == 0) printer.PrinterWriteLine("\f");
  }
  printer.Close();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 2'000'000;
  const quendravil::testing::TempDir dir;
  const fs::path plain = dir / "plain.pdf";
  const fs::path coded = dir / "coded.pdf";
  const double plain_seconds = PrintRun(plain, lines, false);
  const double coded_seconds = PrintRun(coded, lines, true);
  std::printf("%ld lines to pdf: (temp dir %s)\n", lines, dir.Path().c_str());
  std::printf("%-22s %8.3f s  %8.3f M lines/s  %10.1f MB\n", "plain", plain_seconds,
              static_cast<double>(lines) / plain_seconds / 1e6, static_cast<double>(fs::file_size(plain)) / 1e6);
  std::printf("%-22s %8.3f s  %8.3f M lines/s  %10.1f MB\n", "a code every line", coded_seconds,
              static_cast<double>(lines) / coded_seconds / 1e6, static_cast<double>(fs::file_size(coded)) / 1e6);
  std::printf("with codes / plain time ratio %.2f\n", coded_seconds / plain_seconds);
  return 0;
}
