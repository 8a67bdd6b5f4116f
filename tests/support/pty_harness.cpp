// The reader holds the screen's lock while it reads and feeds, so that "the bytes
// are in" and "the screen shows them" are one step for every waiting test. Keys and
// the emulator's answers go to the master under a lock of their own, never the
// screen's, so that a program that does not read its input cannot stall the reader.

#include "support/pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <system_error>

#include "host/base/descriptors.h"

namespace quendravil::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Only the master gets this. The reader holds the screen's lock during its read, so a read that
// blocked would lock every test out; with O_NONBLOCK it returns EAGAIN and ReadLoop polls again.
// Close-on-exec keeps programs started later from inheriting the descriptor.
void SetFlags(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Takes the reason from errno, so it must come directly after the failed call, before anything
// else can overwrite it.
[[noreturn]] void Fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

winsize Size(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  return size;
}

}  // namespace

// --- PtyScreen -----------------------------------------------------------------

PtyScreen::PtyScreen(int master_fd, int rows, int columns) : master_fd_(master_fd), screen_(rows, columns) {
  // The pipe has to exist before the thread starts, because ReadLoop polls its read end from the
  // first round.
  if (pipe2(wake_pipe_, O_CLOEXEC) != 0) Fail("pipe2");
  reader_ = std::thread([this] { ReadLoop(); });
}

// The thread is joined before any descriptor is closed; otherwise it could poll or read a number
// that the system has already given to something else. Destructors of derived classes run before
// this one, so the reader is still draining while they close the slave or kill the program.
PtyScreen::~PtyScreen() {
  StopReading();
  close(wake_pipe_[0]);
  close(wake_pipe_[1]);
  close(master_fd_);
}

// A second call finds the thread already joined and does nothing. The byte is never read from the
// pipe, so the wake-up holds even when the reader is busy feeding the screen and polls only later.
void PtyScreen::StopReading() {
  if (!reader_.joinable()) return;
  const char stop = 0;
  while (write(wake_pipe_[1], &stop, 1) < 0 && errno == EINTR) {}
  reader_.join();
}

void PtyScreen::ReadLoop() {
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    pollfd ready[2] = {{master_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    // The wait has no time limit and is made without the lock, so tests can look at a silent
    // screen. Output, a hangup or the byte from StopReading ends it.
    if (poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at first, so a stop wins over output that is still pending.
    if (ready[1].revents != 0) return;
    if (ready[0].revents == 0) continue;
    std::string answers;
    bool ended = false;
    {
      // The read and the feed share one hold of the lock, which the continue below also releases.
      // Bytes, counters and screen therefore never disagree for a thread that holds it.
      std::lock_guard lock(mutex_);
      const ssize_t count = read(master_fd_, buffer.data(), buffer.size());
      if (count > 0) {
        screen_.Feed({buffer.data(), static_cast<std::size_t>(count)});
        bytes_received_ += static_cast<std::uint64_t>(count);
        received_.append(buffer.data(), static_cast<std::size_t>(count));
        // Answers to queries are collected here but sent after the lock is released, since the
        // write may have to wait for the program.
        answers = screen_.TakeOutput();
      } else if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
        continue;
      } else {
        ended_ = ended = true;  // EIO: every writer has closed the slave side
      }
    }
    // Also reached at the end of output, so that waiting threads look again then too.
    changed_.notify_all();
    if (!answers.empty()) SendToProgram(answers);
    if (ended) return;
  }
}

// Called by the test's thread for keys and by the reader for answers. The lock covers the whole
// string, so an escape sequence from one is not split by bytes of the other.
void PtyScreen::SendToProgram(std::string_view bytes) {
  std::lock_guard lock(write_mutex_);
  host::WriteFully(master_fd_, bytes.data(), bytes.size());
}

ScreenCell PtyScreen::Cell(int row, int column) const {
  std::lock_guard lock(mutex_);
  return screen_.Cell(row, column);
}

std::string PtyScreen::RowText(int row) const {
  std::lock_guard lock(mutex_);
  return screen_.RowText(row);
}

std::string PtyScreen::Dump() const {
  std::lock_guard lock(mutex_);
  return screen_.Dump();
}

CursorState PtyScreen::Cursor() const {
  std::lock_guard lock(mutex_);
  return screen_.Cursor();
}

int PtyScreen::BellCount() const {
  std::lock_guard lock(mutex_);
  return screen_.BellCount();
}

std::uint64_t PtyScreen::BytesReceived() const {
  std::lock_guard lock(mutex_);
  return bytes_received_;
}

std::string PtyScreen::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

bool PtyScreen::OutputEnded() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

// The condition runs with the screen's lock held. It must look at the VtScreen it is given and not
// call this object's own reading methods, which would lock the same mutex again. It is tried
// before any waiting, so a zero timeout still gives an answer.
bool PtyScreen::WaitFor(const std::function<bool(const VtScreen&)>& condition,
                        std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  std::unique_lock lock(mutex_);
  while (!condition(screen_)) {
    // Woken by every read; the short step also lets a condition on time come true.
    const auto step = std::min(deadline, Clock::now() + std::chrono::milliseconds(10));
    changed_.wait_until(lock, step);
    if (Clock::now() >= deadline) return condition(screen_);
  }
  return true;
}

// The text may stand anywhere in the row; the column is not checked.
bool PtyScreen::WaitForText(int row, std::string_view text, std::chrono::milliseconds timeout) const {
  return WaitFor([&](const VtScreen& screen) { return screen.RowText(row).find(text) != std::string::npos; }, timeout);
}

// Counts from the start of the terminal, not from this call: for one more byte, pass
// BytesReceived() + 1. If the output ends short of the count, it still waits until the deadline.
bool PtyScreen::WaitForBytes(std::uint64_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, deadline, [&] { return bytes_received_ >= count; });
}

// The three phases share one deadline. Text that stays shown passes the first at once, uses up the
// rest of the time in the second and gives false. Time already run out is raised to 0, which
// leaves WaitFor one last look.
bool PtyScreen::SeesBlinking(int row, int column, std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  auto seen = [&](bool shown) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return WaitFor([&](const VtScreen& screen) { return screen.Cell(row, column).ShowsText() == shown; },
                   std::max(left, std::chrono::milliseconds(0)));
  };
  return seen(true) && seen(false) && seen(true);
}

void PtyScreen::Type(std::string_view bytes) { SendToProgram(bytes); }

void PtyScreen::PressKey(VTermKey key, VTermModifier modifiers) {
  SendKeyOfTheEmulator([&](VtScreen& screen) { screen.PressKey(key, modifiers); });
}

void PtyScreen::PressChar(char32_t character, VTermModifier modifiers) {
  SendKeyOfTheEmulator([&](VtScreen& screen) { screen.PressChar(character, modifiers); });
}

// The key is pressed and its bytes are taken in one hold of the lock, so the reader cannot pick
// them up as answers in between. The emulator chooses the bytes: F1 becomes 1b 4f 50, for example.
void PtyScreen::SendKeyOfTheEmulator(const std::function<void(VtScreen&)>& press) {
  std::string bytes;
  {
    std::lock_guard lock(mutex_);
    press(screen_);
    bytes = screen_.TakeOutput();
  }
  SendToProgram(bytes);
}

// Both sizes change under the lock, so nothing the program paints after hearing of the new size is
// fed to an emulator that still has the old one.
void PtyScreen::Resize(int rows, int columns) {
  std::lock_guard lock(mutex_);
  screen_.Resize(rows, columns);
  const winsize size = Size(rows, columns);
  ioctl(master_fd_, TIOCSWINSZ, &size);
}

termios PtyScreen::Settings() const {
  termios settings{};
  tcgetattr(master_fd_, &settings);
  return settings;
}

// --- PtyPair -------------------------------------------------------------------

PtyPair::Fds PtyPair::Open(int rows, int columns) {
  int master = -1, slave = -1;
  winsize size = Size(rows, columns);
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) Fail("openpty");
  // The slave stays blocking, so a test that paints faster than the reader drains simply waits in
  // its write.
  SetFlags(master);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  return {master, slave};
}

// Both descriptors must exist before the base class is built, so Open makes the pair first and the
// private constructor hands the master to PtyScreen and keeps the slave.
PtyPair::PtyPair(int rows, int columns) : PtyPair(Open(rows, columns), rows, columns) {}

PtyPair::PtyPair(Fds fds, int rows, int columns) : PtyScreen(fds.master, rows, columns), slave_fd_(fds.slave) {}

PtyPair::~PtyPair() { close(slave_fd_); }

// --- PtyProcess ----------------------------------------------------------------

std::string Describe(const ExitStatus& status) {
  return status.exited ? "exit " + std::to_string(status.code) : "signal " + std::to_string(status.signal_number);
}

// The environment is built in layers, each overriding the one before: defaults, sanitizer options,
// then the run's own entries in their order.
PtyProcess::Started PtyProcess::Start(const ProgramRun& run) {
  const std::filesystem::path directory = std::filesystem::absolute(run.working_directory);
  std::map<std::string, std::string> variables = {
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"HOME", directory.string()},
      {"LANG", "C.UTF-8"},
      {"TERM", "xterm-256color"},
      {"COLORTERM", "truecolor"},
  };
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) variables[name] = value;
  }
  for (const std::string& entry : run.environment) {
    // Split at the first equals sign, so A=b=c sets A to b=c.
    const auto equals = entry.find('=');
    if (equals == std::string::npos) {
      variables.erase(entry);
    } else {
      variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
  }

  // Everything the child needs is made before the fork: after it, in a process
  // with threads, the child may only call async-signal-safe functions.
  std::string program = run.argv.at(0);
  // The search uses the PATH the child will get, not the test's. If no folder has the program, the
  // bare name stays and execve takes it as a path from the working directory.
  if (program.find('/') == std::string::npos && variables.contains("PATH")) {
    std::stringstream path(variables["PATH"]);
    for (std::string folder; std::getline(path, folder, ':');) {
      const std::string candidate = folder + "/" + program;
      if (access(candidate.c_str(), X_OK) == 0) {
        program = candidate;
        break;
      }
    }
  }
  std::vector<std::string> environment;
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  std::vector<char*> argv, envp;
  for (const std::string& argument : run.argv) argv.push_back(const_cast<char*>(argument.c_str()));
  // These pointers lead into the strings of environment, which must not grow from here on: growing
  // would move them.
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const std::string directory_text = directory.string();

  int master = -1;
  winsize size = Size(run.rows, run.columns);
  // The child gets the slave as its standard input, output and error and as its controlling
  // terminal, already at the right size.
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) Fail("forkpty");
  if (pid == 0) {
    // Blocked and ignored signals survive an exec, so the test's own mask and SIGPIPE setting are
    // undone here.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    if (chdir(directory_text.c_str()) == 0) execve(program.c_str(), argv.data(), envp.data());
    // Reached only when chdir or execve failed. The message appears on the pty's screen, and _exit
    // skips the exit handlers and buffers copied from the test process.
    constexpr char kMessage[] = "pty harness: cannot start the program\r\n";
    [[maybe_unused]] const auto ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    _exit(127);
  }
  SetFlags(master);
  return {master, pid};
}

PtyProcess::PtyProcess(const ProgramRun& run) : PtyProcess(Start(run), run.rows, run.columns) {}

PtyProcess::PtyProcess(Started started, int rows, int columns)
    : PtyScreen(started.master, rows, columns), pid_(started.pid) {}

// A known status means the process was already reaped and its number may belong to another, so
// nothing is killed. Otherwise the wait after SIGKILL leaves no zombie.
PtyProcess::~PtyProcess() {
  if (status_) return;
  kill(pid_, SIGKILL);
  int raw_status = 0;
  while (waitpid(pid_, &raw_status, 0) < 0 && errno == EINTR) {}
}

void PtyProcess::Signal(int signal_number) { kill(pid_, signal_number); }

// First reaps the program, then drains its output, both under one deadline. The status is kept, so
// a later call does not wait for the process again.
std::optional<ExitStatus> PtyProcess::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!status_) {
    int raw_status = 0;
    const pid_t reaped = waitpid(pid_, &raw_status, WNOHANG);
    if (reaped == pid_) {
      // A script ending in exit 3 gives {true, 3, 0}; one ended by SIGTERM gives {false, 0,
      // SIGTERM}.
      status_ = WIFEXITED(raw_status) ? ExitStatus{true, WEXITSTATUS(raw_status), 0}
                                      : ExitStatus{false, 0, WTERMSIG(raw_status)};
    } else if (reaped < 0 && errno != EINTR) {
      return std::nullopt;
    } else {
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // What it wrote before it ended is all read when the master reports EIO.
  while (!OutputEnded() && Clock::now() < deadline) WaitForBytes(BytesReceived() + 1, std::chrono::milliseconds(10));
  // Returned even if the deadline cut the draining short, as when a background child still holds
  // the slave open.
  return status_;
}

// --- Settings ------------------------------------------------------------------

bool SameSettings(const termios& a, const termios& b) {
  // Compared by field because a comparison of raw memory would include any padding.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         a.c_line == b.c_line && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc) && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

// The four flag words, then the control characters, in hexadecimal with colons between. c_line is
// not shown, so settings that differ only there read alike.
std::string SettingsText(const termios& settings) {
  char text[32];
  std::string shown;
  for (unsigned value : {settings.c_iflag, settings.c_oflag, settings.c_cflag, settings.c_lflag}) {
    std::snprintf(text, sizeof text, "%x:", value);
    shown += text;
  }
  for (int i = 0; i < NCCS; ++i) {
    std::snprintf(text, sizeof text, i + 1 < NCCS ? "%x:" : "%x", settings.c_cc[i]);
    shown += text;
  }
  return shown;
}

}  // namespace quendravil::testing
