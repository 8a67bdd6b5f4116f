// How much CPU a process uses while it waits for a key. A wait for a key is a loop
// over PollKey, which never waits, and AwaitInput, which idles a few milliseconds;
// the loop must cost next to nothing. The process runs on an 80x25 pseudo-terminal;
// its user and system time are read from /proc before and after the measured span,
// and its voluntary context switches give the wakeups per second.
//
//   bench_idle_cpu                           the keyboard's own wait loop
//   bench_idle_cpu [options] -- PROGRAM ...  a program, e.g. the built quendravil
//     --settle-ms N   wait N ms before measuring and after each --type (default 1500)
//     --type TEXT     type TEXT first (\r, \e, \xNN understood); may be repeated
//     --seconds N     the measured span (default 5)

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/display.h"
#include "console/keyboard.h"
#include "console/text_screen.h"
#include "host/terminal_keys.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Usage {
  long cpu_ticks = 0;
  long voluntary_switches = 0;
};

Usage ReadUsage(pid_t pid) {
  Usage usage;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // Fields after the command name, which is in parentheses and may hold blanks.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  for (int number = 3; fields >> field; ++number) {
    if (number == 14) utime = std::stol(field);
    if (number == 15) {
      stime = std::stol(field);
      break;
    }
  }
  usage.cpu_ticks = utime + stime;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) usage.voluntary_switches = std::stol(line.substr(24));
  }
  return usage;
}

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

}  // namespace

int main(int argc, char** argv) {
  int settle_ms = 1500;
  int seconds = 5;
  std::vector<std::string> typed;
  std::vector<char*> program;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--settle-ms" && i + 1 < argc)
      settle_ms = std::atoi(argv[++i]);
    else if (arg == "--seconds" && i + 1 < argc)
      seconds = std::atoi(argv[++i]);
    else if (arg == "--type" && i + 1 < argc)
      typed.push_back(Unescape(argv[++i]));
    else if (arg == "--") {
      for (++i; i < argc; ++i) program.push_back(argv[i]);
    } else {
      std::fprintf(stderr, "usage: %s [--settle-ms N] [--seconds N] [--type TEXT]... [-- PROGRAM ARGS...]\n", argv[0]);
      return 2;
    }
  }
  program.push_back(nullptr);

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
  for (const std::string& text : typed) {
    if (write(master, text.data(), text.size()) < 0) std::perror("write");
    Drain(master, std::chrono::milliseconds(settle_ms));
  }

  const Usage before = ReadUsage(pid);
  const auto start = Clock::now();
  Drain(master, std::chrono::seconds(seconds));
  const Usage after = ReadUsage(pid);
  const double wall_s = std::chrono::duration<double>(Clock::now() - start).count();

  const double cpu_s =
      static_cast<double>(after.cpu_ticks - before.cpu_ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::printf("waiting process: %s\n", program.size() == 1 ? "keyboard wait loop (PollKey + AwaitInput)" : program[0]);
  std::printf("measured span:   %.2f s\n", wall_s);
  std::printf("cpu time:        %.3f s (%.2f %% of one core)\n", cpu_s, 100.0 * cpu_s / wall_s);
  std::printf("wakeups:         %.0f per second\n",
              static_cast<double>(after.voluntary_switches - before.voluntary_switches) / wall_s);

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
