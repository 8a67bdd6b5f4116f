// How much CPU a process uses while it waits, and how often it wakes. A wait for a
// key is a loop over PollKey, which never waits, and AwaitInput, which sleeps until
// a key, a signal or something due on the screen; the loop must cost next to
// nothing. The process runs on an 80x25 pseudo-terminal. Its cost is read from
// /proc/<pid>/task/*/schedstat, all its threads together: the time on a CPU and
// the number of times a thread was put on one (a wakeup, or a preemption, which a
// waiting process hardly has). Each measured wait is taken over a number of windows
// of a few seconds; the median window is reported, with the lowest and highest.
//
//   bench_idle_cpu                           the keyboard's own wait loop
//   bench_idle_cpu [options] -- PROGRAM ...  a program, e.g. the built quendravil
//     --settle-ms N   wait N ms before measuring and after each --type (default 1500)
//     --type TEXT     type TEXT (\r, \e, \xNN understood)
//     --measure NAME  measure the wait the program stands in now, under NAME
//     --seconds N     the length of one window (default 5)
//     --windows N     windows per measured wait (default 5)
//   --type and --measure may be repeated and run in the order given; with no
//   --measure, one measurement follows the last --type.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/display.h"
#include "console/keyboard.h"
#include "console/text_screen.h"
#include "host/keys/terminal_keys.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Usage {
  std::int64_t cpu_ns = 0;
  std::int64_t runs = 0;  // times a thread was put on a CPU
};

// The sum over the process's threads now; a thread that ended in between takes its
// share with it, which a waiting process's threads do not do.
Usage ReadUsage(pid_t pid) {
  Usage usage;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    std::int64_t on_cpu_ns = 0;
    std::int64_t waiting_ns = 0;
    std::int64_t runs = 0;
    if (schedstat >> on_cpu_ns >> waiting_ns >> runs) {
      usage.cpu_ns += on_cpu_ns;
      usage.runs += runs;
    }
  }
  return usage;
}

struct Window {
  double wakeups_per_s = 0;
  double cpu_percent = 0;  // of one core
  double cpu_us_per_s = 0;
};

std::string Unescape(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      bytes.push_back(text[i]);
      continue;
    }
    const char next = text[++i];
    if (next == 'r')
      bytes.push_back('\r');
    else if (next == 'n')
      bytes.push_back('\n');
    else if (next == 'e')
      bytes.push_back('\x1b');
    else if (next == 'x' && i + 2 < text.size() + 1) {
      bytes.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else
      bytes.push_back(next);
  }
  return bytes;
}

// Reads and throws away the child's output for `duration`, so that it never blocks on a full pty.
void Drain(int master, std::chrono::milliseconds duration) {
  const auto until = Clock::now() + duration;
  char buffer[4096];
  while (Clock::now() < until) {
    pollfd fd = {master, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (poll(&fd, 1, static_cast<int>(std::max<long>(1, left.count()))) > 0) {
      if (read(master, buffer, sizeof buffer) < 0) std::this_thread::sleep_for(left);  // EIO: the child is gone
    }
  }
}

// The child of the default run: the keyboard's wait loop on the pty, until "q".
[[noreturn]] void RunKeyLoop() {
  termios raw{};
  tcgetattr(0, &raw);
  cfmakeraw(&raw);
  tcsetattr(0, TCSANOW, &raw);
  using namespace quendravil;
  host::TerminalKeys keys(0, "xterm-256color");
  console::NoDisplay display;
  console::TextScreen screen(display);
  console::NoWaitPoint waits;
  console::Keyboard keyboard(keys, screen, waits);
  for (;;) {
    if (keyboard.PollKey() == "q") std::_Exit(0);
    keyboard.AwaitInput();
  }
}

// One window of `seconds`, the child's output drained meanwhile.
Window MeasureWindow(pid_t pid, int master, int seconds) {
  const Usage before = ReadUsage(pid);
  const auto start = Clock::now();
  Drain(master, std::chrono::seconds(seconds));
  const Usage after = ReadUsage(pid);
  const double wall_s = std::chrono::duration<double>(Clock::now() - start).count();
  Window window;
  window.wakeups_per_s = static_cast<double>(after.runs - before.runs) / wall_s;
  window.cpu_us_per_s = static_cast<double>(after.cpu_ns - before.cpu_ns) / 1000.0 / wall_s;
  window.cpu_percent = window.cpu_us_per_s / 1e4;
  return window;
}

void Measure(const std::string& name, pid_t pid, int master, int seconds, int windows) {
  std::vector<Window> taken;
  for (int i = 0; i < windows; ++i) taken.push_back(MeasureWindow(pid, master, seconds));
  const auto report = [&](const char* what, double Window::*field, const char* format) {
    std::vector<double> values;
    for (const Window& window : taken) values.push_back(window.*field);
    std::sort(values.begin(), values.end());
    std::printf("  %-14s median ", what);
    std::printf(format, values[values.size() / 2]);
    std::printf("  (");
    std::printf(format, values.front());
    std::printf(" - ");
    std::printf(format, values.back());
    std::printf(")\n");
  };
  std::printf("%s: %d windows of %d s, all threads\n", name.c_str(), windows, seconds);
  report("wakeups/s", &Window::wakeups_per_s, "%.1f");
  report("cpu % of core", &Window::cpu_percent, "%.4f");
  std::fflush(stdout);
}

struct Action {
  enum class Kind { Type, Measure } kind;
  std::string text;
};

}  // namespace

int main(int argc, char** argv) {
  int settle_ms = 1500;
  int seconds = 5;
  int windows = 5;
  std::vector<Action> actions;
  std::vector<char*> program;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--settle-ms" && i + 1 < argc)
      settle_ms = std::atoi(argv[++i]);
    else if (arg == "--seconds" && i + 1 < argc)
      seconds = std::atoi(argv[++i]);
    else if (arg == "--windows" && i + 1 < argc)
      windows = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--type" && i + 1 < argc)
      actions.push_back({Action::Kind::Type, Unescape(argv[++i])});
    else if (arg == "--measure" && i + 1 < argc)
      actions.push_back({Action::Kind::Measure, argv[++i]});
    else if (arg == "--") {
      for (++i; i < argc; ++i) program.push_back(argv[i]);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--settle-ms N] [--seconds N] [--windows N] [--type TEXT | --measure NAME]... "
                   "[-- PROGRAM ARGS...]\n",
                   argv[0]);
      return 2;
    }
  }
  program.push_back(nullptr);
  const bool measures = std::any_of(actions.begin(), actions.end(),
                                    [](const Action& action) { return action.kind == Action::Kind::Measure; });
  if (!measures) {
    actions.push_back(
        {Action::Kind::Measure, program.size() == 1 ? "keyboard wait loop (PollKey + AwaitInput)" : program[0]});
  }

  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    std::perror("forkpty");
    return 1;
  }
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    if (program.size() == 1) RunKeyLoop();
    execvp(program[0], program.data());
    std::perror("exec");
    std::_Exit(127);
  }

  Drain(master, std::chrono::milliseconds(settle_ms));
  for (const Action& action : actions) {
    if (action.kind == Action::Kind::Measure) {
      Measure(action.text, pid, master, seconds, windows);
      continue;
    }
    if (write(master, action.text.data(), action.text.size()) < 0) std::perror("write");
    Drain(master, std::chrono::milliseconds(settle_ms));
  }

  if (program.size() == 1 && write(master, "q", 1) < 0) std::perror("write");
  int status = 0;
  for (int tries = 0; tries < 40 && waitpid(pid, &status, WNOHANG) == 0; ++tries) {
    if (tries == 20) close(master);  // a program that does not end on its own gets a hang-up
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  return 0;
}
