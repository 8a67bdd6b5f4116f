// Opening a path as the printer, and its table of refused opens.
//
// Open (one table): a FIFO without a reader is a printer that is not ready (24); a
// device that is busy elsewhere, such as a printer that a print spooler holds open,
// is a sharing conflict (70); anything else that keeps the path from opening is
// "no printer" (68). A missing path is created as a regular file, except below /dev,
// where a missing name is a printer that is not there, not a file to create.

#include "host/printer/device_printer.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <utility>

namespace quendravil::host {
namespace {

// pwrite() without the C library's wrapper: in a process with threads the wrapper
// makes every call a thread cancellation point, two atomic updates of the thread's
// state around the system call (2.4 % of a print run's time, measured), and this
// program cancels no thread.
ssize_t AppendOnce(int fd, std::span<const std::uint8_t> bytes) {
#if defined(__linux__) && defined(__LP64__) && defined(SYS_pwrite64)
  return ::syscall(SYS_pwrite64, fd, bytes.data(), bytes.size(), 0L);
#else
  return ::pwrite(fd, bytes.data(), bytes.size(), 0);
#endif
}

// Appends every byte to a regular file opened O_APPEND, each call one append at the
// file's end, without the file position: a process with more than one thread takes
// the position's lock on every write() to a file, and a print run makes one write a
// line. Returns 0 or the errno of the refused write (or kTookNothing); the bytes
// before it are written.
//
// Kept here, beside its one caller, so that it is compiled into Write: the return
// from each call frame the system call was made under costs a mispredicted jump
// after the kernel's return (its mitigations leave the return predictions unusable),
// and a print run makes that call once a line.
int AppendAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // On a file opened O_APPEND, Linux's pwrite() appends at the end whatever the
    // offset (pwrite(2), BUGS), as write() does; unlike write() it leaves the file
    // position, and so its lock, alone.
    const ssize_t written = AppendOnce(fd, bytes);
    if (written > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(written));
      continue;
    }
    if (written == 0) return kTookNothing;
    if (errno != EINTR) return errno;
  }
  return 0;
}

int NumberForRefusedOpen(int error, const std::string& path) {
  switch (error) {
    case ENXIO: {
      // ENXIO is also what a device node without its device gives.
      struct stat info {};
      if (::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
        return console::error::kDeviceTimeout;
      }
      return console::error::kDeviceUnavailable;
    }
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
      return console::error::kPermissionDenied;
    default:
      return console::error::kDeviceUnavailable;
  }
}

// Why an open was refused, in the system's words, with what it means for a printer
// where the words alone would mislead.
std::string ReasonForRefusedOpen(int error, const std::string& path) {
  std::string reason = std::strerror(error);
  if (error == ENXIO && NumberForRefusedOpen(error, path) == console::error::kDeviceTimeout) {
    return "a FIFO that nothing reads (" + reason + ")";
  }
  if (error == ENOENT && path.starts_with("/dev/")) {
    return reason + "; no printer found; " + std::string(kNoPrinterHint);
  }
  if (error == EBUSY || error == ETXTBSY || error == EAGAIN) return "in use elsewhere (" + reason + ")";
  return reason;
}

std::string_view ConditionText(int condition) {
  switch (condition) {
    case console::error::kOutOfPaper:
      return "the printer reports it is out of paper";
    case console::error::kDeviceTimeout:
      return "the printer reports it is not selected (off line)";
    default:
      return "the printer reports an error";
  }
}

bool NamesDevice(const std::string& path) { return path.starts_with("/dev/"); }

void CloseDescriptor(int fd) {
  // Linux frees the descriptor even when close reports EINTR; never close twice.
  ::close(fd);
}

}  // namespace

std::string PrinterTargetText(const std::string& target, std::string_view scheme) {
  std::string text = "LPT1 " + std::string(scheme) + target;
  std::error_code unknown;
  auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(target, unknown), unknown);
  if (!unknown && !resolved.empty() && resolved.string() != target) text += " (" + resolved.string() + ")";
  return text;
}

DevicePrinter::DevicePrinter(std::string path, console::WaitPoint* waits, StatusReader read_status, InputGuard* inputs)
    : path_(std::move(path)), waits_(waits), read_status_(std::move(read_status)), inputs_(inputs) {}

DevicePrinter::~DevicePrinter() { Close(); }

void DevicePrinter::Open() {
  // O_APPEND: a file printer adds to what the file holds, and AppendAll relies on it.
  int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (!NamesDevice(path_)) flags |= O_CREAT;
  bool created = false;
  const int fd = OpenTelling(path_, flags, created);
  if (fd < 0) {
    const int error = errno;
    if (path_.empty()) {
      throw console::DeviceError{NumberForRefusedOpen(error, path_),
                                 "LPT1 is set to an empty name: no printer found; " + std::string(kNoPrinterHint)};
    }
    throw Refusal(NumberForRefusedOpen(error, path_), ReasonForRefusedOpen(error, path_));
  }

  struct stat info {};
  ::fstat(fd, &info);
  if (S_ISREG(info.st_mode)) {
    kind_ = Kind::RegularFile;
  } else if (S_ISFIFO(info.st_mode)) {
    kind_ = Kind::Fifo;
  } else if (S_ISCHR(info.st_mode)) {
    kind_ = Kind::CharacterDevice;
  } else {
    CloseDescriptor(fd);  // a block device, a socket: no printer
    throw Refusal(console::error::kDeviceUnavailable, "neither a file, a FIFO nor a character device");
  }
  // The open appends and never cuts, so a file found to be an input is as it was. A
  // character device is no file of the user's: /dev/null may be printed to and read.
  if (inputs_ != nullptr && kind_ != Kind::CharacterDevice) {
    try {
      inputs_->PrinterOpening(fd, PrinterTargetText(path_), created);
    } catch (...) {
      CloseDescriptor(fd);
      throw;
    }
  }
  fd_ = fd;

  if (kind_ == Kind::CharacterDevice) {
    // A tty (a serial printer, or a pty standing in for one) would translate LF
    // into CR LF and expand tabs; in raw mode every byte passes unchanged.
    termios settings{};
    if (::tcgetattr(fd_, &settings) == 0) {
      saved_termios_ = settings;
      ::cfmakeraw(&settings);
      if (::tcsetattr(fd_, TCSANOW, &settings) != 0) {
        const int error = errno;
        Close();
        throw Refusal(console::error::kDeviceIoError, std::strerror(error));
      }
    }
    try {
      CheckStatus();
    } catch (...) {
      Close();
      throw;
    }
  }
}

void DevicePrinter::CheckStatus() const {
  if (!read_status_) return;
  if (const auto status = read_status_(fd_)) {
    if (const int condition = ConditionFromStatus(*status))
      throw Refusal(condition, std::string(ConditionText(condition)));
  }
}

console::DeviceError DevicePrinter::Refusal(int number, const std::string& reason) const {
  return console::DeviceError{number, PrinterTargetText(path_) + ": " + reason};
}

void DevicePrinter::Write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) throw Refusal(console::error::kDeviceUnavailable, "not open");
  const bool is_device = kind_ == Kind::CharacterDevice;
  // A regular file never makes a write wait.
  const int error = kind_ == Kind::RegularFile ? AppendAll(fd_, bytes)
                                               : WriteAll(fd_, bytes, waits_,
                                                          is_device ? std::function<void()>([this] { CheckStatus(); })
                                                                    : std::function<void()>());
  if (error == 0) return;
  if (is_device) CheckStatus();  // a printer condition explains the refusal best
  throw Refusal(NumberForRefusedWrite(error), ReasonForRefusedWrite(error));
}

void DevicePrinter::Close() noexcept {
  if (fd_ < 0) return;
  if (saved_termios_) {
    ::tcsetattr(fd_, TCSANOW, &*saved_termios_);
    saved_termios_.reset();
  }
  CloseDescriptor(fd_);
  fd_ = -1;
  if (inputs_ != nullptr && kind_ != Kind::CharacterDevice) inputs_->PrinterClosed();
}

}  // namespace quendravil::host
