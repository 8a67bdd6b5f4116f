#include "host/drives/folder_listings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "console/dos_path.h"
#include "console/upper_case.h"

namespace quendravil::host {
namespace {

std::chrono::nanoseconds SinceEpoch(const timespec& time) {
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Whether the folder's file system stamps its changes with this machine's clock:
// the local disk and memory file systems. A network file system stamps them with
// the server's, which can lie any way from this one's, so its folders are listed
// at every lookup.
bool StampsWithThisClock(const std::string& directory) {
  struct statfs system {};
  if (::statfs(directory.c_str(), &system) != 0) return false;
  switch (static_cast<unsigned long>(system.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0xF2F52010:  // f2fs
    case 0x794C7630:  // overlayfs
      return true;
    default:
      return false;
  }
}

// The names of a folder without "." and "..", each followed by a NUL byte; the
// read stops once it has more than `most` names. Gives the errno of a refusal, 0
// when the folder was read.
//
// The entries come by getdents64 into one large buffer: a folder of 10,000 entries
// in one or two calls, not in ten of a DIR's 32 KB, which the kernel lists about 5 %
// faster on ext4.
int ReadNames(const std::string& directory, std::size_t most, std::string& names, std::size_t& count) {
  constexpr std::size_t kBuffer = std::size_t{1} << 20;
  const int folder = ::open(directory.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_DIRECTORY);
  if (folder < 0) return errno;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kBuffer);
  int error = 0;
  count = 0;
  while (count <= most) {
    const ssize_t got = ::getdents64(folder, buffer.get(), kBuffer);
    if (got <= 0) {
      if (got < 0) error = errno;
      break;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      names += name;
      names += '\0';
      ++count;
    }
  }
  ::close(folder);
  return error;
}

}  // namespace

FolderListing::FolderListing(std::string names) : names_(std::move(names)), uppers_(console::UpperCase(names_)) {
  for (std::size_t at = 0; at < names_.size();) {
    const std::size_t end = names_.find('\0', at);
    entries_.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(end - at)});
    at = end + 1;
  }
  std::size_t slots = 16;
  while (slots < 2 * entries_.size()) slots *= 2;
  table_.assign(slots, 0);
  for (std::uint32_t index = 0; index < entries_.size(); ++index) {
    std::uint32_t& slot = table_[SlotOf(UpperOf(entries_[index]))];
    if (slot == 0 || NameOf(entries_[index]) < NameOf(entries_[slot - 1])) slot = index + 1;
  }
}

std::size_t FolderListing::SlotOf(std::string_view upper) const {
  std::uint64_t hash = 14695981039346656037u;  // FNV-1a
  for (const char byte : upper) hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211u;
  const std::size_t mask = table_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    if (table_[slot] == 0 || UpperOf(entries_[table_[slot] - 1]) == upper) return slot;
  }
}

std::optional<std::string> FolderListing::WithoutCase(std::string_view upper) const {
  const std::uint32_t found = table_[SlotOf(upper)];
  if (found == 0) return std::nullopt;
  return std::string(NameOf(entries_[found - 1]));
}

std::optional<std::string> FolderListing::ByShape(std::string_view shaped) const {
  if (!by_shape_) {
    by_shape_.emplace();
    for (const Entry entry : entries_) {
      if (auto shape = console::ShapeComponent(NameOf(entry))) by_shape_->emplace_back(std::move(*shape), entry);
    }
    std::ranges::sort(*by_shape_, [this](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : NameOf(a.second) < NameOf(b.second);
    });
  }
  const auto first = std::ranges::lower_bound(*by_shape_, shaped, std::less<>{},
                                              [](const auto& entry) { return std::string_view(entry.first); });
  if (first == by_shape_->end() || first->first != shaped) return std::nullopt;
  return std::string(NameOf(first->second));
}

void FolderListings::ReadAhead(const std::string& directory) {
  if (ahead_.valid()) return;
  try {
    std::promise<Read> read;
    std::future<Read> taken = read.get_future();
    // Detached: the program waits for it only where a lookup takes its listing, so
    // a folder that hangs (its server gone) holds up no run that never looks there.
    std::thread([read = std::move(read), directory]() mutable {
      try {
        read.set_value(ReadListing(directory, true));
      } catch (const std::bad_alloc&) {
        read.set_value(Read{});  // no listing: the lookup reads the folder itself
      }
    }).detach();
    ahead_ = std::move(taken);
    ahead_directory_ = directory;
  } catch (const std::system_error&) {
    // No thread: the first lookup reads the folder, as it does without a read ahead.
  }
}

FolderListings::Read FolderListings::ReadListing(const std::string& directory, bool ahead) {
  Read read;
  read.known = ::stat(directory.c_str(), &read.status) == 0;
  if (ahead && (!read.known || !StampsWithThisClock(directory))) return read;
  if (ahead && read.status.st_mtim.tv_nsec != 0) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto age = SinceEpoch(now) - SinceEpoch(read.status.st_mtim);
    if (age >= std::chrono::nanoseconds::zero() && age < kSettled) {
      std::this_thread::sleep_for(kSettled - age);
      read.known = ::stat(directory.c_str(), &read.status) == 0;
    }
  }
  // The time is taken before the folder is read: what changed before it is in the
  // listing, and what changes after it stamps the folder with a time that shows.
  ::clock_gettime(CLOCK_REALTIME, &read.read_at);
  std::string names;
  std::size_t count = 0;
  const std::size_t most = ahead ? kMostNamesKept : std::numeric_limits<std::size_t>::max() - 1;
  read.error = ReadNames(directory, most, names, count);
  if (read.error != 0 || count > most) return read;
  read.listing.emplace(std::move(names));
  read.keepable = read.known && read.listing->Size() <= kMostNamesKept && (ahead || StampsWithThisClock(directory));
  return read;
}

const FolderListing* FolderListings::Keep(const std::string& directory, Read&& read) {
  if (!read.listing) {
    errno = read.error;
    return nullptr;
  }
  if (!read.keepable) {
    unkept_.emplace(std::move(*read.listing));
    return &*unkept_;
  }
  if (names_kept_ + read.listing->Size() > kMostNamesKept) {
    kept_.clear();
    names_kept_ = 0;
  }
  const timespec modified = read.status.st_mtim;
  const auto settle = modified.tv_nsec == 0 ? kSettledWholeSeconds : kSettled;
  names_kept_ += read.listing->Size();
  const auto placed = kept_.insert_or_assign(
      directory, Kept{read.status.st_dev, read.status.st_ino, modified,
                      SinceEpoch(read.read_at) - SinceEpoch(modified) >= settle, std::move(*read.listing)});
  return &placed.first->second.listing;
}

void FolderListings::TakeReadAhead(const std::string& directory) {
  Read read = ahead_.get();
  if (!read.listing || !read.keepable) return;
  // A lookup without the read ahead would list the folder now: one that can no
  // longer be opened is left to that lookup, which meets the refusal as it did.
  const int folder = ::open(directory.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_DIRECTORY);
  if (folder < 0) return;
  ::close(folder);
  Keep(directory, std::move(read));
}

const FolderListing* FolderListings::KeptOf(const std::string& directory) {
  if (ahead_.valid() && ahead_directory_ == directory) TakeReadAhead(directory);
  const auto kept = kept_.find(directory);
  if (kept == kept_.end()) return nullptr;
  const Kept& listing = kept->second;
  struct stat status {};
  if (::stat(directory.c_str(), &status) == 0 && listing.settled && listing.device == status.st_dev &&
      listing.inode == status.st_ino && SameTime(listing.modified, status.st_mtim)) {
    return &listing.listing;
  }
  names_kept_ -= listing.listing.Size();
  kept_.erase(kept);
  return nullptr;
}

const FolderListing* FolderListings::Of(const std::string& directory) {
  if (const FolderListing* kept = KeptOf(directory)) return kept;
  return Keep(directory, ReadListing(directory, false));
}

}  // namespace quendravil::host
