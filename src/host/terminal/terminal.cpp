// Raw mode is cfmakeraw's: no ISIG (Ctrl-C and Ctrl-Z are keys), no IXON (Ctrl-S and
// Ctrl-Q are keys), no ICRNL (Enter stays 0d), no OPOST (output bytes go out as they
// are), one byte at a time. It is set with TCSANOW so that keys typed before the
// start stay waiting, as they would in the PC's type-ahead buffer.

#include "host/terminal/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <mutex>

#include "host/base/descriptors.h"

namespace quendravil::host {
namespace {

// What the end leaves behind whatever the painter did: the cursor where it was
// (DECSTBM moves it home, so it is saved around that), plain attributes, the
// terminal's own cursor shape, the cursor shown, the scroll region the whole screen.
// The shape is left out for a terminal that takes no shape sequence.
// clang-format off
constexpr char kResetBytes[] = "\x1b" "7" "\x1b[r" "\x1b" "8" "\x1b[0m" "\x1b[0 q" "\x1b[?25h";
constexpr char kResetBytesWithoutShape[] = "\x1b" "7" "\x1b[r" "\x1b" "8" "\x1b[0m" "\x1b[?25h";
// clang-format on

struct SavedDevice {
  int fd = -1;
  termios settings{};
  termios raw{};
};

// The terminal devices in raw mode and their saved settings: the machine's one
// controlling terminal, kept in plain data for RestoreFromSignal.
struct RawModeRecord {
  std::atomic<bool> armed{false};
  // Given back for a stop, to be taken again when the process continues.
  bool paused = false;
  // Orders Restore against the watcher's stop and continue; the signal handlers
  // never take it.
  std::mutex order;
  int device_count = 0;
  SavedDevice devices[2];
  int output_fd = -1;
  std::atomic<bool> cursor_shapes{true};
};
RawModeRecord raw_mode_record;

void SetSettings(int fd, const termios& settings) {
  while (tcsetattr(fd, TCSANOW, &settings) != 0 && errno == EINTR) {}
}

void GiveSettingsBack() {
  for (int i = 0; i < raw_mode_record.device_count; ++i) {
    SetSettings(raw_mode_record.devices[i].fd, raw_mode_record.devices[i].settings);
  }
}

void TakeRawSettings() {
  for (int i = 0; i < raw_mode_record.device_count; ++i) {
    SetSettings(raw_mode_record.devices[i].fd, raw_mode_record.devices[i].raw);
  }
}

void WriteResetBytes() {
  if (raw_mode_record.output_fd < 0) return;
  if (raw_mode_record.cursor_shapes.load()) {
    WriteFully(raw_mode_record.output_fd, kResetBytes, sizeof kResetBytes - 1);
  } else {
    WriteFully(raw_mode_record.output_fd, kResetBytesWithoutShape, sizeof kResetBytesWithoutShape - 1);
  }
}

}  // namespace

std::optional<WindowSize> QueryWindowSize(int fd) {
  winsize size{};
  if (fd < 0 || ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return std::nullopt;
  return WindowSize{size.ws_row, size.ws_col};
}

bool SameTerminal(int fd, int other_fd) {
  struct stat one {};
  struct stat other {};
  if (fd < 0 || other_fd < 0 || isatty(fd) != 1 || isatty(other_fd) != 1) return false;
  if (fstat(fd, &one) != 0 || fstat(other_fd, &other) != 0) return false;
  return S_ISCHR(one.st_mode) && S_ISCHR(other.st_mode) && one.st_rdev == other.st_rdev;
}

Terminal::Terminal() {
  const bool output_is_terminal = isatty(STDOUT_FILENO) == 1;
  const bool input_is_terminal = isatty(STDIN_FILENO) == 1;
  if (!output_is_terminal || !input_is_terminal) owned_fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  output_fd_ = output_is_terminal ? STDOUT_FILENO : owned_fd_;
  input_fd_ = input_is_terminal ? STDIN_FILENO : owned_fd_;
  EnterRawMode();
}

Terminal::Terminal(int input_fd, int output_fd) : input_fd_(input_fd), output_fd_(output_fd) { EnterRawMode(); }

Terminal::~Terminal() {
  Restore();
  if (owned_fd_ >= 0) close(owned_fd_);
}

void Terminal::EnterRawMode() {
  assert(!raw_mode_record.armed.load() && "one terminal in raw mode at a time");
  RawModeRecord& record = raw_mode_record;
  record.device_count = 0;
  // Both descriptors may be one device under two names (stdin and /dev/tty): all
  // settings are read before any is changed, so each saved copy is the original.
  for (int fd : {input_fd_, output_fd_}) {
    SavedDevice& device = record.devices[record.device_count];
    if (fd < 0 || (record.device_count == 1 && fd == record.devices[0].fd)) continue;
    if (isatty(fd) != 1 || tcgetattr(fd, &device.settings) != 0) continue;
    device.fd = fd;
    ++record.device_count;
  }
  for (int i = 0; i < record.device_count; ++i) {
    termios& raw = record.devices[i].raw;
    raw = record.devices[i].settings;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
  }
  TakeRawSettings();
  // Keys typed before the start went through the terminal's own settings, which
  // with ICRNL turned each Enter into a line feed on the way in; counted here, they
  // are read back as the keys they were.
  for (int i = 0; i < record.device_count; ++i) {
    const tcflag_t input_flags = record.devices[i].settings.c_iflag;
    if (record.devices[i].fd != input_fd_ || (input_flags & ICRNL) == 0 || (input_flags & (IGNCR | INLCR)) != 0) {
      continue;
    }
    int waiting = 0;
    if (ioctl(input_fd_, FIONREAD, &waiting) == 0 && waiting > 0) cooked_ahead_ = static_cast<std::size_t>(waiting);
  }
  record.paused = false;
  record.output_fd = output_fd_;
  record.cursor_shapes.store(true);
  raw_ = record.device_count > 0;
  if (raw_) record.armed.store(true);
}

void Terminal::TakesCursorShapes(bool takes) { raw_mode_record.cursor_shapes.store(takes); }

void Terminal::Restore() {
  if (!raw_) return;
  raw_ = false;
  const std::lock_guard lock(raw_mode_record.order);
  raw_mode_record.paused = false;
  // After RestoreFromSignal or a stop the settings are back already.
  if (raw_mode_record.armed.exchange(false)) GiveSettingsBack();
}

void Terminal::RestoreFromSignal() {
  const int saved_errno = errno;
  if (raw_mode_record.armed.exchange(false)) {
    GiveSettingsBack();
    WriteResetBytes();
  }
  errno = saved_errno;
}

void Terminal::GiveBackForStop() {
  const std::lock_guard lock(raw_mode_record.order);
  if (!raw_mode_record.armed.exchange(false)) return;
  GiveSettingsBack();
  WriteResetBytes();
  raw_mode_record.paused = true;
}

bool Terminal::ResumeAfterStop() {
  const std::lock_guard lock(raw_mode_record.order);
  if (!raw_mode_record.paused && !raw_mode_record.armed.load()) return false;
  TakeRawSettings();
  raw_mode_record.paused = false;
  raw_mode_record.armed.store(true);
  return true;
}

}  // namespace quendravil::host
