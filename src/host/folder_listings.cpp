/*
 * Finds a host file name in a folder when only its upper-case form or its DOS shape is known,
 * using sorted listings held in memory. A look-up first asks for the folder's listing, which is
 * reused while the folder's device, inode and modification time still match, and read again
 * otherwise. The listing then answers by binary search. The running count of names has to change
 * together with the map of kept listings, since it alone bounds their memory. A pointer to a
 * listing holds only until the next request for one, which may erase, clear or replace what it
 * points to.
 */
#include "host/folder_listings.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "console/dos_path.h"
#include "console/upper_case.h"

namespace quendravil::host {
namespace {

// The order of upper-case forms; names of the same form follow in byte order.
int CompareUpper(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Compared as unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
    const auto x = static_cast<unsigned char>(console::UpperCase(a[i]));
    const auto y = static_cast<unsigned char>(console::UpperCase(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

std::chrono::nanoseconds SinceEpoch(const timespec& time) {
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The names of a folder without "." and "..", or nullopt with errno set.
std::optional<std::vector<std::string>> ReadNames(const std::string& directory) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.c_str()), &::closedir);
  if (!listing) return std::nullopt;
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart. A failure part way drops the names read so far.
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) return std::nullopt;
      return names;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
}

}  // namespace

FolderListing::FolderListing(std::vector<std::string> names) : by_upper_(std::move(names)) {
  // Byte order breaks ties, so with both "Readme" and "readme" present WithoutCase gives "Readme",
  // whatever order readdir had.
  std::ranges::sort(by_upper_, [](const std::string& a, const std::string& b) {
    const int order = CompareUpper(a, b);
    return order != 0 ? order < 0 : a < b;
  });
}

std::optional<std::string> FolderListing::WithoutCase(std::string_view upper) const {
  const auto first = std::ranges::lower_bound(by_upper_, upper, [](std::string_view name, std::string_view wanted) {
    return CompareUpper(name, wanted) < 0;
  });
  if (first == by_upper_.end() || CompareUpper(*first, upper) != 0) return std::nullopt;
  return *first;
}

std::optional<std::string> FolderListing::ByShape(std::string_view shaped) const {
  // Built on the first call and kept, so a listing asked only by case never pays for it. Names
  // that ShapeComponent gives no shape are left out.
  if (!by_shape_) {
    by_shape_.emplace();
    for (const std::string& name : by_upper_) {
      if (auto shape = console::ShapeComponent(name)) by_shape_->emplace_back(std::move(*shape), name);
    }
    // Sorts by shape, then by name: of several names with one shape, the first in byte order is
    // found.
    std::ranges::sort(*by_shape_);
  }
  const auto first = std::ranges::lower_bound(*by_shape_, shaped, std::less<>{},
                                              [](const auto& entry) { return std::string_view(entry.first); });
  if (first == by_shape_->end() || first->first != shaped) return std::nullopt;
  return first->second;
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
    // Subtracted before the erase, which destroys what `listing` refers to.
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
  // A folder that stat refused has no time to check later, and one over the limit would never fit;
  // either goes to a single slot that the next such folder overwrites.
  if (!known || listing.Size() > kMostNamesKept) {
    unkept_.emplace(std::move(listing));
    return &*unkept_;
  }
  if (names_kept_ + listing.Size() > kMostNamesKept) {
    kept_.clear();
    names_kept_ = 0;
  }
  // A time without nanoseconds may come from a file system that stamps whole seconds: after a read
  // at 10.3, a change at 10.8 would still be stamped 10. A listing read too soon after the
  // folder's last change is stored unsettled, and the next call reads the folder again.
  const auto settle = status.st_mtim.tv_nsec == 0 ? kSettledWholeSeconds : kSettled;
  // Counted before the move below empties the listing.
  names_kept_ += listing.Size();
  const auto placed =
      kept_.insert_or_assign(directory, Kept{status.st_dev, status.st_ino, status.st_mtim,
                                             SinceEpoch(read_at) - SinceEpoch(status.st_mtim) >= settle,
                                             std::move(listing)});
  return &placed.first->second.listing;
}

}  // namespace quendravil::host
