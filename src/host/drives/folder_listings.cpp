#include "host/drives/folder_listings.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cerrno>
#include <memory>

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

// The names of a folder without "." and "..", each followed by a NUL byte, or
// nullopt with errno set.
std::optional<std::string> ReadNames(const std::string& directory) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.c_str()), &::closedir);
  if (!listing) return std::nullopt;
  std::string names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) return std::nullopt;
      return names;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      names += name;
      names += '\0';
    }
  }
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

const FolderListing* FolderListings::Of(const std::string& directory) {
  struct stat status {};
  const bool known = ::stat(directory.c_str(), &status) == 0;
  const auto kept = kept_.find(directory);
  if (kept != kept_.end()) {
    const Kept& listing = kept->second;
    if (known && listing.settled && listing.device == status.st_dev && listing.inode == status.st_ino &&
        SameTime(listing.modified, status.st_mtim)) {
      return &listing.listing;
    }
    names_kept_ -= listing.listing.Size();
    kept_.erase(kept);
  }
  // The time is taken before the folder is read: what changed before it is in the
  // listing, and what changes after it stamps the folder with a time that shows.
  timespec read_at{};
  ::clock_gettime(CLOCK_REALTIME, &read_at);
  auto names = ReadNames(directory);
  if (!names) return nullptr;
  FolderListing listing(std::move(*names));
  if (!known || listing.Size() > kMostNamesKept || !StampsWithThisClock(directory)) {
    unkept_.emplace(std::move(listing));
    return &*unkept_;
  }
  if (names_kept_ + listing.Size() > kMostNamesKept) {
    kept_.clear();
    names_kept_ = 0;
  }
  const auto settle = status.st_mtim.tv_nsec == 0 ? kSettledWholeSeconds : kSettled;
  names_kept_ += listing.Size();
  const auto placed = kept_.insert_or_assign(
      directory, Kept{status.st_dev, status.st_ino, status.st_mtim,
                      SinceEpoch(read_at) - SinceEpoch(status.st_mtim) >= settle, std::move(listing)});
  return &placed.first->second.listing;
}

}  // namespace quendravil::host
