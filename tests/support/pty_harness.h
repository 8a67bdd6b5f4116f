#pragma once
// Pseudo-terminals read back through libvterm, for tests that look at a screen.
//
// PtyScreen is the terminal side: a thread drains the pty's master side into a
// VtScreen as fast as it is written (a pty blocks its writer after ~18 KB unread)
// and sends the emulator's answers to queries back. Every read locks, so a test can
// look at the screen while the program is still writing; the Wait* helpers poll for
// a condition until a deadline. PtyPair is a pty for painting in-process (the test
// writes to SlaveFd()); PtyProcess runs a program on one.
//
// Rows and columns count from 1.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/vt_screen.h"

namespace quendravil::testing {

// Generous: ctest runs many of these at once on small machines.
inline constexpr std::chrono::milliseconds kScreenTimeout{10'000};

class PtyScreen {
 public:
  virtual ~PtyScreen();
  PtyScreen(const PtyScreen&) = delete;
  PtyScreen& operator=(const PtyScreen&) = delete;

  // The screen as it stands now.
  ScreenCell Cell(int row, int column) const;
  std::string RowText(int row) const;  // code page 437 bytes
  std::string Dump() const;            // UTF-8, for failure messages
  CursorState Cursor() const;
  int BellCount() const;
  std::uint64_t BytesReceived() const;
  std::string Received() const;  // every byte the terminal was sent, as sent
  bool OutputEnded() const;      // the master read EIO: every writer has closed the pty

  // True as soon as `condition` holds; false if it still does not at the deadline.
  bool WaitFor(const std::function<bool(const VtScreen&)>& condition,
               std::chrono::milliseconds timeout = kScreenTimeout) const;
  bool WaitForText(int row, std::string_view text, std::chrono::milliseconds timeout = kScreenTimeout) const;
  bool WaitForBytes(std::uint64_t count, std::chrono::milliseconds timeout = kScreenTimeout) const;
  // The cell's glyph was seen shown, then hidden, then shown again: it blinks.
  bool SeesBlinking(int row, int column, std::chrono::milliseconds timeout = kScreenTimeout) const;

  // Keys, as the terminal's user types them.
  void Type(std::string_view bytes);
  void PressKey(VTermKey key, VTermModifier modifiers = VTERM_MOD_NONE);
  void PressChar(char32_t character, VTermModifier modifiers = VTERM_MOD_NONE);
  void PressCtrl(char letter) { PressChar(static_cast<char32_t>(letter), VTERM_MOD_CTRL); }

  // The window changes size: the emulator, then the pty (which signals SIGWINCH).
  void Resize(int rows, int columns);

  // The pty's terminal settings (the slave's: Linux answers them on the master too).
  termios Settings() const;

 protected:
  PtyScreen(int master_fd, int rows, int columns);
  int MasterFd() const { return master_fd_; }
  void StopReading();

 private:
  void ReadLoop();
  void SendToProgram(std::string_view bytes);
  void SendKeyOfTheEmulator(const std::function<void(VtScreen&)>& press);

  int master_fd_;
  int wake_pipe_[2] = {-1, -1};
  mutable std::mutex mutex_;  // guards screen_ and the counters
  mutable std::condition_variable changed_;
  std::mutex write_mutex_;  // one writer to the master at a time
  VtScreen screen_;
  std::uint64_t bytes_received_ = 0;
  std::string received_;
  bool ended_ = false;
  std::thread reader_;
};

// A pseudo-terminal whose slave side the test writes to itself.
class PtyPair final : public PtyScreen {
 public:
  explicit PtyPair(int rows = 25, int columns = 80);
  ~PtyPair() override;
  int SlaveFd() const { return slave_fd_; }

 private:
  struct Fds {
    int master;
    int slave;
  };
  PtyPair(Fds fds, int rows, int columns);
  static Fds Open(int rows, int columns);
  int slave_fd_;
};

struct ExitStatus {
  bool exited = false;  // by exit(code); else killed by `signal_number`
  int code = 0;
  int signal_number = 0;
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};
std::string Describe(const ExitStatus& status);

struct ProgramRun {
  std::vector<std::string> argv;  // argv[0] is a path, or a name looked up in PATH
  // Over the defaults PATH, HOME (= the working directory), LANG=C.UTF-8,
  // TERM=xterm-256color and COLORTERM=truecolor, plus the sanitizers' options:
  // "NAME=VALUE" sets, "NAME" alone removes. Nothing else comes from the test's own
  // environment.
  std::vector<std::string> environment;
  std::filesystem::path working_directory = ".";
  int rows = 25;
  int columns = 80;
};

// A program running on its own pseudo-terminal (its controlling terminal).
class PtyProcess final : public PtyScreen {
 public:
  explicit PtyProcess(const ProgramRun& run);
  ~PtyProcess() override;  // a program still running is killed

  pid_t Pid() const { return pid_; }
  void Signal(int signal_number);
  // The exit status once the program has ended and all its output has been read;
  // none if it is still running at the deadline.
  std::optional<ExitStatus> WaitForExit(std::chrono::milliseconds timeout = kScreenTimeout);

 private:
  struct Started {
    int master;
    pid_t pid;
  };
  PtyProcess(Started started, int rows, int columns);
  static Started Start(const ProgramRun& run);
  pid_t pid_;
  std::optional<ExitStatus> status_;
};

// Terminal settings compared field by field, and shown like `stty -g` for a failure message.
bool SameSettings(const termios& a, const termios& b);
std::string SettingsText(const termios& settings);

}  // namespace quendravil::testing
