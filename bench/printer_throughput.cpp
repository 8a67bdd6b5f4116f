// How fast the line printer hands a long run to a regular file, next to cat copying
// the same bytes and to awk writing one line per request (fflush after each line),
// which is what the printer does too: one write request per line.
//
//   bench_printer_throughput [LINES]     (default 2,000,000 lines of about 60 bytes)

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_lines.h"
#include "console/line_printer.h"
#include "host/printer/device_printer.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The rates below are per second of the steady clock.
double Seconds(Clock::duration elapsed) { return std::chrono::duration<double>(elapsed).count(); }

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct ChildRun {
  double seconds;
  long peak_rss_kb;
};

// Runs a program with its standard output sent to `output`, and measures it.
ChildRun TimeProgram(std::vector<std::string> argv, const fs::path& output) {
  std::vector<char*> pointers;
  for (auto& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto start = Clock::now();
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return {-1, 0};
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return {Seconds(Clock::now() - start), usage.ru_maxrss};
}

void Report(const char* what, double seconds, long peak_rss_kb, double bytes, long lines) {
  std::printf("%-34s %7.3f s  %8.2f MB/s  %6.2f M lines/s  peak RSS %6ld KiB\n", what, seconds, bytes / seconds / 1e6,
              static_cast<double>(lines) / seconds / 1e6, peak_rss_kb);
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 2'000'000;
  const quendravil::testing::TempDir dir;
  const fs::path printed = dir / "printed.out";
  const fs::path input = dir / "input.txt";

  // awk's input: the same lines, LF-ended (cat copies the printer's own output).
  {
    std::ofstream text(input, std::ios::binary);
    std::string line;
    for (long i = 0; i < lines; ++i) {
      MakeLine(i, line);
      text << line << '\n';
    }
  }

  const long rss_before = PeakRssKb();
  quendravil::host::DevicePrinter port(printed.string());
  quendravil::console::LinePrinter printer(port);
  std::string line;
  const auto start = Clock::now();
  for (long i = 0; i < lines; ++i) {
    MakeLine(i, line);
    printer.PrinterWriteLine(line);
  }
  printer.Close();
  const double printer_seconds = Seconds(Clock::now() - start);
  const double bytes = static_cast<double>(fs::file_size(printed));

  std::printf("%ld lines, %.1f MB printed (regular file in %s)\n", lines, bytes / 1e6, dir.Path().c_str());
  Report("PrinterWriteLine -> file", printer_seconds, PeakRssKb(), bytes, lines);
  std::printf("  (peak RSS before the run %ld KiB)\n", rss_before);

  const ChildRun cat = TimeProgram({"cat", printed.string()}, dir / "cat.out");
  Report("cat of the printed bytes", cat.seconds, cat.peak_rss_kb, bytes, lines);

  // The same bytes as the printer's (every line is shorter than 80 columns).
  const ChildRun awk = TimeProgram({"awk", "{ printf \"%s\\r\\n\", $0; fflush() }", input.string()}, dir / "awk.out");
  Report("awk, fflush per line", awk.seconds, awk.peak_rss_kb, bytes, lines);
  if (fs::file_size(dir / "awk.out") != fs::file_size(printed)) std::printf("  (awk's output differs in size)\n");
  std::printf(
      "  (a spawned child's peak RSS starts from this process's own: Linux carries the\n"
      "   high-water mark across exec, so the children's figures are upper bounds)\n");
  return 0;
}
