/*
 * Compares files by the device and inode fstat reports. PrinterOpening checks the printer's file
 * against the inputs and, unless it refuses, records it in printer_; PrinterThatIs then answers
 * from that record until PrinterClosed clears it.
 */
#include "host/base/input_guard.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace quendravil::host {

std::optional<FileIdentity> IdentityOfDescriptor(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

std::optional<std::string> InputGuard::InputThatIs(const FileIdentity& target) const {
  // With no finder set there are no inputs to compare, and the printer's open goes ahead.
  if (!find_) return std::nullopt;
  for (const Input& input : find_()) {
    if (input.identity == target) return input.description;
  }
  return std::nullopt;
}

int OpenTelling(const std::string& path, int flags, bool& created) {
  created = false;
  for (;;) {
    // Without O_CREAT a success proves the file was there before. The second open adds O_EXCL, so
    // its success proves the file was made here; EEXIST goes round to this one again.
    int fd = ::open(path.c_str(), flags & ~O_CREAT, 0666);
    if (fd >= 0 || (errno != ENOENT && errno != EINTR) || (flags & O_CREAT) == 0) return fd;
    if (errno == EINTR) continue;
    // Missing: made here, or found made by someone else in between (EEXIST).
    fd = ::open(path.c_str(), flags | O_EXCL, 0666);
    if (fd >= 0) {
      created = true;
      return fd;
    }
    if (errno != EEXIST && errno != EINTR) return fd;
  }
}

void InputGuard::PrinterOpening(int fd, std::string description, bool created) {
  const auto target = IdentityOfDescriptor(fd);
  if (!target) return;  // nothing to compare: no input can be shown to be it
  if (const auto input = created ? std::nullopt : InputThatIs(*target)) {
    throw console::DeviceError{console::error::kFileAlreadyOpen,
                               description + " is " + *input + "; " + std::string(kNeverAnInput)};
  }
  PrinterOpened(*target, std::move(description));
}

void InputGuard::PrinterOpened(const FileIdentity& target, std::string description) {
  printer_ = Printer{target, std::move(description)};
}

std::optional<std::string> InputGuard::PrinterThatIs(const FileIdentity& file) const {
  if (printer_ && printer_->identity == file) return printer_->description;
  return std::nullopt;
}

}  // namespace quendravil::host
