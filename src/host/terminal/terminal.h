#pragma once
// The terminal the screen is shown on, and its settings. It is standard output when
// that is a terminal, else /dev/tty when that opens, else there is none and the
// screen lives in memory only. Its keys come from standard input when that is a
// terminal, else from the same /dev/tty.
//
// Opening it saves the settings of each terminal device involved and puts it in raw
// mode: no signals from keys, no flow control, no translation of input or output
// (the painter positions the cursor itself, so "\n" must stay a bare line feed).
// Restore() gives the saved settings back exactly. The machine has one controlling
// terminal, so the saved settings are also kept where a signal handler can reach
// them: RestoreFromSignal() is async-signal-safe.

#include <cstddef>
#include <optional>

namespace quendravil::host {

struct WindowSize {
  int rows = 0;
  int columns = 0;
  friend constexpr bool operator==(const WindowSize&, const WindowSize&) = default;
};

// The size of the terminal on `fd`; none when it does not say (not a terminal, or 0x0).
std::optional<WindowSize> QueryWindowSize(int fd);

// Whether both descriptors are one terminal device (standard error and the screen's
// terminal, say, under whatever names they were opened).
bool SameTerminal(int fd, int other_fd);

class Terminal {
 public:
  // The process's terminal, found as described above.
  Terminal();
  // A terminal on given descriptors, which stay the caller's (a pseudo-terminal in tests).
  Terminal(int input_fd, int output_fd);
  ~Terminal();

  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool HasScreen() const { return output_fd_ >= 0; }
  int OutputFd() const { return output_fd_; }  // -1: no screen
  int InputFd() const { return input_fd_; }    // -1: no terminal to read keys from
  std::optional<WindowSize> Size() const { return QueryWindowSize(output_fd_); }

  // How many bytes were waiting on the input when raw mode was taken that came in
  // under a setting turning CR into LF: keys typed before the start, their Enter a
  // line feed now. 0 where the terminal kept CR as it was.
  std::size_t CookedKeysAhead() const { return cooked_ahead_; }

  // Whether the terminal takes the cursor-shape sequence (DECSCUSR); RestoreFromSignal
  // resets the shape only where it does.
  void TakesCursorShapes(bool takes);

  // Gives the saved settings back; later calls do nothing.
  void Restore();

  // For a signal handler: gives the saved settings back and shows the cursor, resets
  // the attributes, the cursor shape and the scroll region. Does nothing when no
  // terminal is in raw mode. Async-signal-safe.
  static void RestoreFromSignal();

  // For a stop from outside (SIGTSTP): the terminal is given back as by
  // RestoreFromSignal, to be taken again by ResumeAfterStop once the process
  // continues. Both run on the signal watcher; neither is async-signal-safe.
  static void GiveBackForStop();
  // Raw mode again after the process continued, whether it gave the terminal back
  // for the stop or was stopped without notice (SIGSTOP) while the shell set its own
  // settings; false when no terminal is the program's.
  static bool ResumeAfterStop();

 private:
  void EnterRawMode();

  int input_fd_ = -1;
  int output_fd_ = -1;
  int owned_fd_ = -1;  // /dev/tty, when this object opened it
  bool raw_ = false;   // this object put the terminal in raw mode and has not given it back
  std::size_t cooked_ahead_ = 0;
};

}  // namespace quendravil::host
