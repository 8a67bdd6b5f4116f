// The host side of the DOS drives: the walk from a shaped path to a host path, the
// open with its checks, and the reads. Every refusal of the host becomes one of the
// program's error numbers through the one table below.

#include "host/drives/dos_drives.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "console/dos_path.h"
#include "console/upper_case.h"
#include "host/base/coarse_clock.h"
#include "host/base/device_wait.h"

namespace quendravil::host {
namespace {

namespace error = console::error;
using console::DeviceError;

// What a host errno stands for, by the step that met it. "walking" is the lookup of
// a directory on the way, "opening" the open of the named file itself. Any refusal
// of a character device's read or close is 57 whatever its errno.
struct Refusal {
  int host_errno;
  int opening;
  int walking;
  int reading;
  int closing;
};

constexpr Refusal kRefusals[] = {
    {ENOENT, error::kFileNotFound, error::kPathNotFound, error::kDeviceIoError, error::kPathFileAccessError},
    {ENOTDIR, error::kPathNotFound, error::kPathNotFound, error::kDeviceIoError, error::kPathFileAccessError},
    {ELOOP, error::kPathNotFound, error::kPathNotFound, error::kDeviceIoError, error::kPathFileAccessError},
    {ENAMETOOLONG, error::kPathNotFound, error::kPathNotFound, error::kDeviceIoError, error::kPathFileAccessError},
    {EACCES, error::kPathFileAccessError, error::kPathFileAccessError, error::kDeviceIoError,
     error::kPathFileAccessError},
    {EPERM, error::kPathFileAccessError, error::kPathFileAccessError, error::kDeviceIoError,
     error::kPathFileAccessError},
    {EISDIR, error::kPathFileAccessError, error::kPathFileAccessError, error::kPathFileAccessError,
     error::kPathFileAccessError},
    // A lock that another process holds: the probe after the open reports it so.
    {EWOULDBLOCK, error::kPermissionDenied, error::kPermissionDenied, error::kDeviceIoError,
     error::kPathFileAccessError},
    {EIO, error::kDeviceIoError, error::kDeviceIoError, error::kDeviceIoError, error::kDeviceIoError},
    {ENOMEDIUM, error::kDiskNotReady, error::kDiskNotReady, error::kDiskNotReady, error::kDiskNotReady},
    {EMEDIUMTYPE, error::kDiskMediaError, error::kDiskMediaError, error::kDiskMediaError, error::kDiskMediaError},
    {ENXIO, error::kDeviceUnavailable, error::kDeviceUnavailable, error::kDeviceIoError, error::kDeviceIoError},
    {ENODEV, error::kDeviceUnavailable, error::kDeviceUnavailable, error::kDeviceIoError, error::kDeviceIoError},
    // No free file handle is "File not found", as on the PC.
    {EMFILE, error::kFileNotFound, error::kFileNotFound, error::kDeviceIoError, error::kPathFileAccessError},
    {ENFILE, error::kFileNotFound, error::kFileNotFound, error::kDeviceIoError, error::kPathFileAccessError},
    {ENOMEM, error::kOutOfMemory, error::kOutOfMemory, error::kDeviceIoError, error::kPathFileAccessError},
};
constexpr Refusal kOtherRefusal{0, error::kFileNotFound, error::kPathNotFound, error::kDeviceIoError,
                                error::kPathFileAccessError};

const Refusal& RefusalOf(int host_errno) {
  for (const auto& refusal : kRefusals) {
    if (refusal.host_errno == host_errno) return refusal;
  }
  return kOtherRefusal;
}

// Where the walk or the open was refused: the host path it had reached and why, in
// the system's words. OpenForReading turns it into the DeviceError that names the
// DOS path too.
struct HostRefusal {
  int number;
  std::string host_path;
  std::string reason;
};

// The system's reason for an errno. Out of file handles is "File not found" by its
// number, as on the PC, so the reason must say plainly that the file may well exist.
std::string ReasonOf(int host_errno) {
  switch (host_errno) {
    case EMFILE:
      return "no file handle is free in this process (" + std::string(std::strerror(host_errno)) +
             "); the file itself may exist";
    case ENFILE:
      return "the system has no file handle free (" + std::string(std::strerror(host_errno)) +
             "); the file itself may exist";
    default:
      return std::strerror(host_errno);
  }
}

[[noreturn]] void RefuseOpening(const std::string& host_path, int host_errno) {
  throw HostRefusal{RefusalOf(host_errno).opening, host_path, ReasonOf(host_errno)};
}

[[noreturn]] void RefuseWalking(const std::string& host_path, int host_errno) {
  throw HostRefusal{RefusalOf(host_errno).walking, host_path, ReasonOf(host_errno)};
}

// The cause a DeviceError carries: "C:\LIST.TXT (/home/ann/list.txt): reason".
std::string CauseOf(const std::string& dos_path, const std::string& host_path, const std::string& reason) {
  std::string cause = dos_path;
  if (!host_path.empty()) cause += " (" + host_path + ")";
  return cause + ": " + reason;
}

// The reserved device names; 0 for NUL, which reads as an empty device.
struct ReservedDevice {
  std::string_view name;
  int read_refusal;
};

constexpr ReservedDevice kReservedDevices[] = {
    {"NUL", 0},
    {"CON", error::kDeviceUnavailable},
    {"AUX", error::kDeviceUnavailable},
    {"COM1", error::kDeviceUnavailable},
    {"COM2", error::kDeviceUnavailable},
    {"COM3", error::kDeviceUnavailable},
    {"COM4", error::kDeviceUnavailable},
    {"PRN", error::kBadFileMode},
    {"LPT1", error::kBadFileMode},
    {"LPT2", error::kBadFileMode},
    {"LPT3", error::kBadFileMode},
};

const ReservedDevice* ReservedDeviceOf(std::string_view shaped_component) {
  const std::string_view base = shaped_component.substr(0, shaped_component.find('.'));
  for (const auto& device : kReservedDevices) {
    if (device.name == base) return &device;
  }
  return nullptr;
}

char LowerCaseByte(char byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte; }

// NUL: a character device that never has a byte.
class NullDevice final : public console::InputFile {
 public:
  std::size_t Read(std::span<std::uint8_t>) override { return 0; }
  bool IsCharacterDevice() const override { return true; }
  void Close() override {}
};

// A host file opened for reading; the descriptor is closed with the object at the
// latest.
class HostFile final : public console::InputFile {
 public:
  HostFile(console::WaitPoint* waits, const InputGuard* inputs) : waits_(waits), inputs_(inputs) {}
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  ~HostFile() override {
    if (descriptor_ >= 0) ::close(descriptor_);
  }

  void Open(const std::string& host_path) {
    do {
      descriptor_ = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (descriptor_ < 0 && errno == EINTR);
    if (descriptor_ < 0) RefuseOpening(host_path, errno);
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) RefuseOpening(host_path, errno);
    if (S_ISDIR(status.st_mode)) throw HostRefusal{error::kPathFileAccessError, host_path, "it is a directory"};
    if (inputs_ != nullptr) {
      if (const auto printer = inputs_->PrinterThatIs({status.st_dev, status.st_ino})) {
        throw HostRefusal{error::kFileAlreadyOpen, host_path,
                          "it is the file LPT1 prints to, " + *printer + "; " + std::string(kNeverAnInput)};
      }
    }
    if (S_ISREG(status.st_mode) && IsLockedByAnother()) {
      throw HostRefusal{RefusalOf(EWOULDBLOCK).opening, host_path, "another process holds a lock on it"};
    }
    character_device_ = S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode);
  }

  std::size_t Read(std::span<std::uint8_t> into) override {
    if (character_device_) {
      LookAtTheWaitsNowAndThen();
      AwaitReadable();
    }
    for (;;) {
      const ssize_t got = ::read(descriptor_, into.data(), into.size());
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) throw DeviceError{character_device_ ? error::kDeviceIoError : RefusalOf(errno).reading};
    }
  }

  bool IsCharacterDevice() const override { return character_device_; }

  bool Rewind() override { return !character_device_ && ::lseek(descriptor_, 0, SEEK_SET) == 0; }

  void Close() override {
    if (descriptor_ < 0) return;
    // Linux frees the descriptor even when close reports EINTR: it is never retried.
    if (::close(std::exchange(descriptor_, -1)) != 0 && errno != EINTR) {
      throw DeviceError{character_device_ ? error::kDeviceIoError : RefusalOf(errno).closing};
    }
  }

 private:
  // A device or FIFO that has nothing yet holds the program: the screen is shown
  // first, and the wait still lets a request to end the program through.
  void AwaitReadable() {
    pollfd ready{descriptor_, POLLIN, 0};
    if (::poll(&ready, 1, 0) != 0) return;
    console::Waiting waiting(waits_);
    bool readable = false;
    while (!readable) {
      readable = waiting.Step([&] {
        ready.revents = 0;
        const int result = PollDeviceStep(std::span(&ready, 1), waits_);
        // A descriptor that poll refuses is read all the same: the read says what it is.
        return ready.revents != 0 || (result < 0 && errno != EINTR);
      });
    }
  }

  // A device that always has more (/dev/zero, a fast pipe) never waits, yet the
  // screen must keep up and a request to end must get through: the waits are looked
  // at every few milliseconds of the coarse clock, which costs no system call.
  void LookAtTheWaitsNowAndThen() {
    const auto now = CoarseNow();
    if (now - last_look_ < kLookInterval) return;
    last_look_ = now;
    if (waits_ != nullptr) waits_->WhileWaiting();
  }

  static constexpr std::chrono::milliseconds kLookInterval{5};
  console::WaitPoint* waits_;
  const InputGuard* inputs_;
  std::chrono::steady_clock::time_point last_look_ = CoarseNow();

  // A write lock of another process anywhere in the file: a POSIX record lock
  // (F_GETLK reports one that would conflict with reading) or an exclusive flock.
  bool IsLockedByAnother() const {
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    if (::fcntl(descriptor_, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) return true;
    if (::flock(descriptor_, LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK;
    ::flock(descriptor_, LOCK_UN);
    return false;
  }

  int descriptor_ = -1;
  bool character_device_ = false;
};

// The entry of a directory that may be searched but not listed: the component
// under its upper- and lower-case spellings.
std::optional<std::string> EntryBySpelling(const std::string& directory, const std::string& component) {
  std::string lower = component;
  for (char& byte : lower) byte = LowerCaseByte(byte);
  for (const std::string& spelling : {component, lower}) {
    struct stat status {};
    if (::stat((directory + '/' + spelling).c_str(), &status) == 0) return spelling;
    if (errno != ENOENT) RefuseWalking(directory + '/' + spelling, errno);
  }
  return std::nullopt;
}

// Whether the entry named `component` byte for byte is there, found without
// listing the folder. It is the entry a listing would give first: a name that
// answers without regard to case differs from it only in letters a to z, which sort
// after A to Z. The answer must be the same as the listing's wherever the listing's
// would be, so no is given (and the listing asked) where a yes could differ: a
// symbolic link that leads nowhere (a folder that cannot be listed is searched with
// the link followed), a name with bytes above 7Fh (which a file system that folds
// case may fold), and a file system that finds the name without regard to case
// itself, seen when its lower-case spelling is the same file.
bool UpperCaseEntryIsThere(const std::string& directory, const std::string& component) {
  if (std::ranges::any_of(component, [](char byte) { return static_cast<unsigned char>(byte) > 0x7F; })) {
    return false;
  }
  const std::string path = directory + '/' + component;
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) return false;
  if (S_ISLNK(entry.st_mode)) {
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) return false;
  }
  std::string lower = component;
  for (char& byte : lower) byte = LowerCaseByte(byte);
  if (lower == component) return true;
  struct stat other {};
  if (::lstat((directory + '/' + lower).c_str(), &other) != 0) return errno == ENOENT;
  return other.st_dev != entry.st_dev || other.st_ino != entry.st_ino;
}

// The entry of a listing that answers to a shaped component.
std::optional<std::string> EntryListed(const FolderListing& listing, const std::string& component) {
  if (auto entry = listing.WithoutCase(component)) return entry;
  return listing.ByShape(component);
}

// The entry of the host directory that answers to a shaped component, by the order
// of the model; nullopt when none does. A listing kept for the folder answers with
// one look at the folder's time; the upper-case spelling is looked for only where
// none is kept, and gives the same entry the listing would.
std::optional<std::string> EntryAnswering(FolderListings& listings, const std::string& directory,
                                          const std::string& component) {
  if (const FolderListing* kept = listings.KeptOf(directory)) return EntryListed(*kept, component);
  if (UpperCaseEntryIsThere(directory, component)) return component;
  const FolderListing* listing = listings.Of(directory);
  if (listing == nullptr) {
    if (errno == EACCES) return EntryBySpelling(directory, component);
    RefuseWalking(directory, errno);
  }
  return EntryListed(*listing, component);
}

// The one entry of a directory whose name is `part` but for the case of a to z.
std::string EntryMatchingWithoutCase(const std::string& directory, const std::string& part, bool last) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.c_str()), &::closedir);
  if (!listing) RefuseWalking(directory, errno);
  std::vector<std::string> matches;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) RefuseWalking(directory, errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name.size() != part.size()) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < name.size(); ++i) same = LowerCaseByte(name[i]) == LowerCaseByte(part[i]);
    if (same) matches.emplace_back(name);
  }
  if (matches.empty()) {
    throw HostRefusal{last ? error::kFileNotFound : error::kPathNotFound, directory + '/' + part,
                      std::strerror(ENOENT)};
  }
  if (matches.size() > 1) {
    std::sort(matches.begin(), matches.end());
    std::string both = matches[0];
    for (std::size_t i = 1; i < matches.size(); ++i) both += (i + 1 == matches.size() ? " and " : ", ") + matches[i];
    throw HostRefusal{error::kBadFileName, directory,
                      "no name there is " + part + " exactly, and " + both + (matches.size() == 2 ? " both" : " all") +
                          " match it without regard to case"};
  }
  return matches.front();
}

// The components of an absolute host path, without the root and empty pieces.
std::vector<std::string> HostComponents(const std::filesystem::path& path) {
  std::vector<std::string> components;
  for (const auto& element : std::filesystem::absolute(path).lexically_normal().relative_path()) {
    if (!element.empty()) components.push_back(element.string());
  }
  return components;
}

std::filesystem::path WorkingDirectory() {
  std::error_code unnamed;
  auto directory = std::filesystem::current_path(unnamed);
  return unnamed ? std::filesystem::path{} : directory;
}

std::vector<std::string> ShapedComponents(std::string_view path_below_drive) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start < path_below_drive.size()) {
    const std::size_t stop = std::min(path_below_drive.find('\\', start), path_below_drive.size());
    if (stop > start) components.emplace_back(path_below_drive.substr(start, stop - start));
    start = stop + 1;
  }
  return components;
}

}  // namespace

std::string DosFormOfHostName(std::string_view host_name) {
  if (auto shaped = console::ShapeComponent(host_name); shaped && shaped->find_first_of("\\/*?") == std::string::npos) {
    return *shaped;
  }
  // A stand-in: the bytes the rules allow, each other byte and every dot but the
  // extension's as '_', cut to 8.3.
  const std::size_t dot = host_name.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot > 0 && dot + 1 < host_name.size();
  std::string base;
  std::string extension;
  for (std::size_t i = 0; i < host_name.size(); ++i) {
    if (has_extension && i == dot) continue;
    const char byte = host_name[i];
    const bool plain = console::IsNameByte(byte) && std::string_view("./\\*?").find(byte) == std::string_view::npos;
    std::string& part = has_extension && i > dot ? extension : base;
    if (part.size() < (&part == &base ? 8u : 3u)) part += plain ? console::UpperCase(byte) : '_';
  }
  return extension.empty() ? base : base + '.' + extension;
}

DosDrives::DosDrives(console::WaitPoint* waits, const InputGuard* inputs)
    : DosDrives("/", WorkingDirectory(), waits, inputs) {}

DosDrives::DosDrives(const std::filesystem::path& host_root, const std::filesystem::path& host_cwd,
                     console::WaitPoint* waits, const InputGuard* inputs)
    : waits_(waits), inputs_(inputs) {
  const auto root = HostComponents(host_root);
  for (const auto& component : root) root_ += '/' + component;
  if (host_cwd.empty()) return;
  auto cwd = HostComponents(host_cwd);
  if (cwd.size() < root.size() || !std::equal(root.begin(), root.end(), cwd.begin())) return;
  has_cwd_ = true;
  cwd_host_.assign(cwd.begin() + static_cast<std::ptrdiff_t>(root.size()), cwd.end());
  for (const auto& component : cwd_host_) cwd_dos_.push_back(DosFormOfHostName(component));
}

void DosDrives::ReadCurrentFolderAhead() {
  // The working directory's own components: no lookup on the way.
  if (has_cwd_) listings_.ReadAhead(HostPathOf(cwd_dos_));
}

std::optional<std::string> DosDrives::CurrentDirectory(char drive) const {
  if (drive != CurrentDrive() || !has_cwd_) return std::nullopt;
  std::string directory;
  for (const auto& component : cwd_dos_) directory += '\\' + component;
  return directory.empty() ? "\\" : directory;
}

std::unique_ptr<console::InputFile> DosDrives::OpenForReading(const std::string& full_path) {
  if (full_path.size() < 3 || full_path[1] != ':' || full_path[2] != '\\') {
    throw DeviceError{error::kBadFileName, CauseOf(full_path, {}, "no full DOS path")};
  }
  if (full_path[0] != CurrentDrive()) {
    throw DeviceError{error::kDeviceUnavailable,
                      CauseOf(full_path, {}, std::string("the only drive is ") + CurrentDrive() + ":")};
  }
  const auto components = ShapedComponents(std::string_view(full_path).substr(3));
  if (!components.empty()) {
    if (const ReservedDevice* device = ReservedDeviceOf(components.back())) {
      if (device->read_refusal != 0) {
        throw DeviceError{device->read_refusal,
                          CauseOf(full_path, {}, std::string(device->name) + " is a device that cannot be read")};
      }
      return std::make_unique<NullDevice>();
    }
  }
  try {
    auto file = std::make_unique<HostFile>(waits_, inputs_);
    file->Open(HostPathOf(components));
    return file;
  } catch (const HostRefusal& refusal) {
    throw DeviceError{refusal.number, CauseOf(full_path, refusal.host_path, refusal.reason)};
  }
}

std::unique_ptr<console::InputFile> DosDrives::OpenHostPath(const std::string& host_path) {
  try {
    auto file = std::make_unique<HostFile>(waits_, inputs_);
    file->Open(ResolvedHostPath(host_path));
    return file;
  } catch (const HostRefusal& refusal) {
    throw DeviceError{refusal.number, CauseOf(host_path, refusal.host_path, refusal.reason)};
  }
}

void DosDrives::CheckHostPath(const std::string& host_path) {
  try {
    const std::string path = ResolvedHostPath(host_path);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) RefuseOpening(path, errno);
    if (S_ISDIR(status.st_mode)) throw HostRefusal{error::kPathFileAccessError, path, "it is a directory"};
    if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode) && !S_ISCHR(status.st_mode)) {
      throw HostRefusal{RefusalOf(ENXIO).opening, path, "it is neither a file, a FIFO nor a character device"};
    }
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) RefuseOpening(path, errno);
  } catch (const HostRefusal& refusal) {
    throw DeviceError{refusal.number, CauseOf(host_path, refusal.host_path, refusal.reason)};
  }
}

std::string DosDrives::ResolvedHostPath(const std::string& host_path) const {
  std::string path;
  if (host_path.starts_with('/')) {
    path = "";
  } else if (has_cwd_) {
    path = root_;
    for (const auto& component : cwd_host_) path += '/' + component;
  } else {
    path = ".";
  }
  std::size_t start = 0;
  while (start <= host_path.size()) {
    const std::size_t stop = std::min(host_path.find('/', start), host_path.size());
    const std::string part = host_path.substr(start, stop - start);
    start = stop + 1;
    if (part.empty()) continue;
    const bool last = stop == host_path.size();
    const std::string directory = path.empty() ? "/" : path;
    struct stat status {};
    if (part == "." || part == ".." || ::lstat((path + '/' + part).c_str(), &status) == 0) {
      path += '/' + part;
      continue;
    }
    if (errno != ENOENT) {
      if (last) RefuseOpening(path + '/' + part, errno);
      RefuseWalking(path + '/' + part, errno);
    }
    path += '/' + EntryMatchingWithoutCase(directory, part, last);
  }
  return path.empty() ? "/" : path;
}

std::optional<DosDrives::FoundFile> DosDrives::Find(std::string_view name) const {
  const console::ShapedName shaped =
      console::ShapeDosName(name, CurrentDrive(), [this](char drive) { return CurrentDirectory(drive); });
  const auto* full = std::get_if<console::FullPath>(&shaped);
  if (full == nullptr || full->path.size() < 3 || full->path[0] != CurrentDrive()) return std::nullopt;
  const auto components = ShapedComponents(std::string_view(full->path).substr(3));
  if (!components.empty() && ReservedDeviceOf(components.back()) != nullptr) return std::nullopt;
  try {
    const std::string host_path = HostPathOf(components);
    struct stat status {};
    if (::stat(host_path.c_str(), &status) != 0) return std::nullopt;
    return FoundFile{{status.st_dev, status.st_ino}, full->path + " (" + host_path + ")"};
  } catch (const HostRefusal&) {
    return std::nullopt;
  }
}

std::optional<DosDrives::FoundFile> DosDrives::FindHostPath(std::string_view host_path) const {
  if (host_path.empty()) return std::nullopt;
  try {
    const std::string path = ResolvedHostPath(std::string(host_path));
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FoundFile{{status.st_dev, status.st_ino}, std::string(host_path) + " (" + path + ")"};
  } catch (const HostRefusal&) {
    return std::nullopt;
  }
}

std::string DosDrives::HostPathOf(const std::vector<std::string>& components) const {
  std::string path = root_;
  bool on_cwd = has_cwd_;
  for (std::size_t i = 0; i < components.size(); ++i) {
    on_cwd = on_cwd && i < cwd_dos_.size() && components[i] == cwd_dos_[i];
    if (on_cwd) {
      path += '/' + cwd_host_[i];
      continue;
    }
    const std::string directory = path.empty() ? "/" : path;
    const auto entry = EntryAnswering(listings_, directory, components[i]);
    if (!entry) {
      // The DOS name is matched without case and through each host name's 8.3 form,
      // so the reason names the folder that was searched and the form looked for.
      throw HostRefusal{i + 1 == components.size() ? error::kFileNotFound : error::kPathNotFound, directory,
                        "no name there answers to " + components[i] + " (" + std::strerror(ENOENT) + ")"};
    }
    path += '/' + *entry;
  }
  return path.empty() ? "/" : path;
}

}  // namespace quendravil::host
