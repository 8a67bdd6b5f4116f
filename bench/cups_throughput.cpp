// How long a long run takes to reach a CUPS queue through the line printer, next to
// lp printing the same bytes from a file. A private cupsd (tests/support/cups_server)
// serves a raw queue whose backend appends each job to a file; a run is timed from the
// first byte handed on to the last byte landing in that file.
//
//   bench_cups_throughput [LINES]     (default 2,000,000 lines of about 60 bytes)

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench_lines.h"
#include "console/line_printer.h"
#include "host/printer/cups_printer.h"
#include "support/cups_server.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Seconds(Clock::duration elapsed) { return std::chrono::duration<double>(elapsed).count(); }

// Waits until `file` holds `size` bytes; the moment it did.
Clock::time_point WhenSizeReached(const fs::path& file, std::uintmax_t size) {
  quendravil::testing::WaitFor(
      [&] {
        std::error_code ignored;
        return fs::file_size(file, ignored) >= size && fs::exists(file);
      },
      std::chrono::minutes(10));
  return Clock::now();
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 2'000'000;
  auto& server = quendravil::testing::SharedCupsServer();
  if (!server.Started()) {
    std::printf("no private cupsd: %s\n", server.Failure().c_str());
    return 0;
  }
  const fs::path output = server.AddQueue("bench");

  quendravil::host::CupsPrinter port("bench", {});
  quendravil::console::LinePrinter printer(port);
  std::string line;
  std::uintmax_t bytes = 0;
  const auto start = Clock::now();
  for (long i = 0; i < lines; ++i) {
    MakeLine(i, line);
    printer.PrinterWriteLine(line);
    bytes += line.size() + 2;
  }
  const auto written = Clock::now();
  printer.Close();
  const auto closed = Clock::now();
  const auto landed = WhenSizeReached(output, bytes);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);

  std::printf("%ld lines, %.1f MB, raw queue on a private cupsd\n", lines, static_cast<double>(bytes) / 1e6);
  std::printf(
      "PrinterWriteLine -> CUPS: lines handed on %.3f s, document finished %.3f s, "
      "last byte in the queue's file %.3f s; peak RSS %ld KiB\n",
      Seconds(written - start), Seconds(closed - start), Seconds(landed - start), usage.ru_maxrss);

  // lp of the same bytes.
  const fs::path file = server.Root() / "home" / "same-bytes.txt";
  {
    std::ofstream out(file, std::ios::binary);
    for (long i = 0; i < lines; ++i) {
      MakeLine(i, line);
      out << line << "\r\n";
    }
  }
  const auto before = fs::file_size(output);
  const auto lp_start = Clock::now();
  server.Must({"lp", "-d", "bench", "-o", "raw", file.string()});
  const auto lp_returned = Clock::now();
  const auto lp_landed = WhenSizeReached(output, before + bytes);
  std::printf("lp of an equivalent file:  lp returned %.3f s, last byte in the queue's file %.3f s\n",
              Seconds(lp_returned - lp_start), Seconds(lp_landed - lp_start));
  std::printf("output %s: %s\n", output.c_str(),
              fs::file_size(output) == 2 * bytes ? "both jobs complete, byte counts match" : "SIZE MISMATCH");
  return 0;
}
