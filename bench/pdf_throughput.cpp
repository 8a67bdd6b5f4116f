// How much a PDF costs beside a plain file: the same long run through the line
// printer, once to a regular file and once to pdf: (laid out, drawn as PDF content and
// written a page at a time), with the ratio of the times and the peak memory of each.
//
//   bench_pdf_throughput [LINES]     (default 2,000,000 lines of about 60 bytes)

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_lines.h"
#include "console/line_printer.h"
#include "host/printer/device_printer.h"
#include "host/printer/pdf_printer.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The run through `port`, as the print run sends it: a form feed line after every
// 10,000 lines, as after each file of a batch of 10,000-line files.
double PrintRun(quendravil::console::PrinterPort& port, long lines) {
  quendravil::console::LinePrinter printer(port);
  std::string line;
  const auto start = Clock::now();
  for (long i = 0; i < lines; ++i) {
    MakeLine(i, line);
    printer.PrinterWriteLine(line);
    if ((i + 1) % 10000 == 0) printer.PrinterWriteLine("\f");
  }
  printer.Close();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 2'000'000;
  const quendravil::testing::TempDir dir;

  const fs::path text = dir / "printed.out";
  quendravil::host::DevicePrinter file_port(text.string());
  const double file_seconds = PrintRun(file_port, lines);
  const long file_rss = PeakRssKb();

  const fs::path pdf = dir / "printed.pdf";
  quendravil::host::PdfPrinter pdf_port(pdf.string());
  const double pdf_seconds = PrintRun(pdf_port, lines);
  const long pdf_rss = PeakRssKb();

  std::printf("%ld lines (temp dir %s)\n", lines, dir.Path().c_str());
  std::printf("%-22s %8.3f s  %8.2f M lines/s  %10.1f MB  peak RSS %7ld KiB\n", "to a file", file_seconds,
              static_cast<double>(lines) / file_seconds / 1e6, static_cast<double>(fs::file_size(text)) / 1e6,
              file_rss);
  std::printf("%-22s %8.3f s  %8.2f M lines/s  %10.1f MB  peak RSS %7ld KiB\n", "to pdf:", pdf_seconds,
              static_cast<double>(lines) / pdf_seconds / 1e6, static_cast<double>(fs::file_size(pdf)) / 1e6, pdf_rss);
  std::printf("pdf: / file time ratio %.1f\n", pdf_seconds / file_seconds);
  const std::string pages = "pdfinfo '" + pdf.string() + "' 2>&1 | grep -E '^Pages:'";
  std::fflush(stdout);
  return std::system(pages.c_str()) == 0 ? 0 : 1;
}
