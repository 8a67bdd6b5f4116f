// Echo throughput: lines of 60 bytes printed into a text window of rows 1-20, the
// way the print run echoes a file, with the painter writing to a pseudo-terminal
// that another thread drains as fast as it can. Prints lines per second and the
// bytes the terminal received per echoed line. A second run shows every line
// (Present after each, as when the program waits between lines): the cost of one
// window scroll on the terminal.
//
//   bench_echo_throughput [lines] [shown_lines]     (default 1,000,000 and 10,000)

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "console/text_screen.h"
#include "host/terminal/terminal.h"
#include "host/terminal/terminal_painter.h"

namespace {

using namespace quendravil;

// Reads the master side until told to stop and nothing is left.
std::uint64_t Drain(int master, const std::atomic<bool>& stop) {
  std::uint64_t total = 0;
  char buffer[64 * 1024];
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    const int events = poll(&ready, 1, 20);
    if (events > 0) {
      const ssize_t count = read(master, buffer, sizeof buffer);
      if (count > 0) {
        total += static_cast<std::uint64_t>(count);
        continue;
      }
      if (count < 0 && errno != EAGAIN && errno != EINTR) return total;
    } else if (events == 0 && stop.load()) {
      return total;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 1'000'000;
  const long shown_lines = argc > 2 ? std::atol(argv[2]) : 10'000;
  int master = -1, slave = -1;
  winsize size{25, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    std::perror("openpty");
    return 1;
  }
  host::Terminal terminal(slave, slave);
  std::atomic<bool> stop{false};
  std::uint64_t drained = 0;
  std::thread drainer([&] { drained = Drain(master, stop); });

  host::TerminalPainter painter(slave, {host::ColourMode::TrueColour, {}});
  console::TextScreen screen(painter);
  screen.SetTextWindow(1, 20);
  // Text that differs from line to line all along, as a file's lines do.
  const std::string text = "The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs. ";
  const std::string source = text + text;
  auto echo_line = [&](long i) {
    std::string line = std::to_string(i) + " " + source.substr(static_cast<std::size_t>(i * 7) % text.size(), 60);
    line.resize(60);
    screen.PrintText(line, true);
  };

  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < lines; ++i) echo_line(i);
  painter.Present();
  const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double sent = static_cast<double>(painter.BytesSent());

  const auto shown_start = std::chrono::steady_clock::now();
  for (long i = 0; i < shown_lines; ++i) {
    echo_line(i);
    painter.Present();
  }
  const auto shown_elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown_start).count();
  const double shown_sent = static_cast<double>(painter.BytesSent()) - sent;
  painter.Finish();
  stop = true;
  drainer.join();
  terminal.Restore();

  std::printf("echo_throughput: %ld lines of 60 bytes into rows 1-20 in %.3f s\n", lines, elapsed);
  std::printf("  lines per second:           %.0f\n", static_cast<double>(lines) / elapsed);
  std::printf("  bytes sent to the terminal: %.0f (%.0f per second)\n", sent, sent / elapsed);
  std::printf("  bytes per echoed line:      %.3f\n", sent / static_cast<double>(lines));
  std::printf("every line shown: %ld lines, %.0f lines per second, %.1f bytes per line\n", shown_lines,
              static_cast<double>(shown_lines) / shown_elapsed, shown_sent / static_cast<double>(shown_lines));
  std::printf("bytes the terminal read in all: %llu\n", static_cast<unsigned long long>(drained));
  close(slave);
  close(master);
  return 0;
}
