#pragma once
// The host folders' listings, kept for the run so that a batch of names in one big
// folder reads that folder once, not once a name. A listing holds the folder's
// names in the two orders the drives' lookup asks by: each name's upper-case form (a
// to z) and, built the first time it is asked for, each name's 8.3 shape; within
// one form, the names in byte order.
//
// A kept listing is used again only while the folder is the same one with the same
// modification time, and that time lies at least `kSettled` before the moment the
// listing was read: the file system stamps a change with the clock of its last
// tick (a few milliseconds here), so a folder changed in the same tick as the
// listing was read, or just before, shows no newer time for it, and is read again
// until the tick has passed. Only the folders of a local file system are kept: a
// network file system's times come from another clock.
//
// A folder can be read ahead, on a thread of its own, while the program waits for
// its user: the listing is then kept as though the first lookup had read it at that
// moment, and that lookup takes it by the same rule as any kept listing.

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quendravil::host {

class FolderListing {
 public:
  // `names`: each name followed by a NUL byte.
  explicit FolderListing(std::string names);

  // The first name in byte order whose upper-case form is `upper`; none if no name
  // answers to it.
  std::optional<std::string> WithoutCase(std::string_view upper) const;
  // The first name in byte order whose 8.3 shape is `shaped`.
  std::optional<std::string> ByShape(std::string_view shaped) const;

  std::size_t Size() const { return entries_.size(); }

 private:
  struct Entry {
    std::uint32_t offset;
    std::uint32_t size;
  };
  std::string_view NameOf(Entry entry) const { return {names_.data() + entry.offset, entry.size}; }
  std::string_view UpperOf(Entry entry) const { return {uppers_.data() + entry.offset, entry.size}; }
  // The slot of `upper` in the table: the one that holds it, or the free one where
  // it would go.
  std::size_t SlotOf(std::string_view upper) const;

  // One block each, not a string a name, and a hash table by upper-case form that
  // keeps the first name in byte order of each: a folder of 10,000 names is taken in
  // a fraction of the time that the kernel takes to list it (a sort of the names
  // took half as long again).
  std::string names_;
  std::string uppers_;  // the same, a to z as A to Z
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> table_;  // 1 + the index in entries_, 0 for a free slot
  mutable std::optional<std::vector<std::pair<std::string, Entry>>> by_shape_;  // by shape, then byte order
};

class FolderListings {
 public:
  // A change stamped with the same time as the listing needs the listing to have
  // been read this long after that time to be sure it is in it (the tick of the
  // file system's clock is at most 10 ms on Linux, HZ 100). A folder whose time
  // has whole seconds only is on a file system that keeps no finer time (ext3,
  // FAT: two seconds).
  static constexpr std::chrono::milliseconds kSettled{10};
  static constexpr std::chrono::milliseconds kSettledWholeSeconds{2000};
  // At most this many names are kept in all; a listing that would exceed it
  // replaces the kept ones, and a folder larger than it is read at every lookup.
  static constexpr std::size_t kMostNamesKept = 65536;

  // Starts reading the listing of `directory` on a thread, for a lookup there that
  // is to come; the first lookup there waits for it. Nothing is read ahead where no
  // thread can be had, and a listing that would not be kept is dropped.
  void ReadAhead(const std::string& directory);

  // The listing of `directory`, the kept one while it holds; nullptr with errno
  // set when the folder cannot be listed (its open or a read of it refused).
  const FolderListing* Of(const std::string& directory);
  // The kept listing of `directory` while it holds, without reading the folder:
  // nullptr where none is kept, or where the folder has changed since.
  const FolderListing* KeptOf(const std::string& directory);

 private:
  // A listing as read, with what the folder's stat said just before.
  struct Read {
    bool known = false;  // the stat answered
    struct stat status {};
    timespec read_at{};                    // when the read began
    bool keepable = false;                 // a folder of a local file system, with not too many names
    std::optional<FolderListing> listing;  // none where it could not be read
    int error = 0;                         // the errno of the refusal
  };
  // `ahead`: before a lookup asks, on the thread that reads ahead, which reads only
  // a folder that would be kept, not past kMostNamesKept names, and one changed
  // less than kSettled ago once that time has passed (that thread can wait, a
  // lookup cannot).
  static Read ReadListing(const std::string& directory, bool ahead);
  const FolderListing* Keep(const std::string& directory, Read&& read);
  // The listing read ahead for `directory`, taken into the kept ones.
  void TakeReadAhead(const std::string& directory);

  struct Kept {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    bool settled = false;  // its time lay kSettled or more before the read
    FolderListing listing;
  };

  std::map<std::string, Kept, std::less<>> kept_;
  std::size_t names_kept_ = 0;
  std::optional<FolderListing> unkept_;  // the last listing too large to keep
  std::string ahead_directory_;
  std::future<Read> ahead_;  // valid while a listing read ahead is not taken
};

}  // namespace quendravil::host
