// The folders' listings on real folders: a folder whose entries fill more than one
// read of the kernel's listing, and a listing read ahead on its thread, which is
// the same listing the lookup would read, and is not taken once its folder has
// changed.

#include "host/drives/folder_listings.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "console/upper_case.h"
#include "support/temp_dir.h"

namespace quendravil::host {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A name of 200 bytes: 6,000 of them list in several reads of a megabyte each.
std::string LongName(int number) {
  const std::string digits = std::to_string(100000 + number).substr(1);
  return "entry" + digits + std::string(190, number % 2 == 0 ? 'a' : 'B');
}

class FolderListingsTest : public ::testing::Test {
 protected:
  static constexpr int kEntries = 6000;

  FolderListingsTest() {
    for (int i = 0; i < kEntries; ++i) std::ofstream(folder_ / LongName(i));
  }

  // Every entry answers to its upper-case form with its own name, once each.
  static void ExpectEveryEntry(const FolderListing& listing) {
    ASSERT_EQ(listing.Size(), static_cast<std::size_t>(kEntries));
    for (int i = 0; i < kEntries; ++i) {
      EXPECT_EQ(listing.WithoutCase(console::UpperCase(LongName(i))), LongName(i)) << i;
    }
    EXPECT_EQ(listing.WithoutCase("ENTRY99999"), std::nullopt);
  }

  TempDir dir_;
  fs::path folder_ = dir_.Path();
};

TEST_F(FolderListingsTest, ListsAFolderLargerThanOneRead) {
  // Past the tick of the folder's last change, so that the listing is kept.
  std::this_thread::sleep_for(FolderListings::kSettled * 2);
  FolderListings listings;
  const FolderListing* listing = listings.Of(folder_.string());
  ASSERT_NE(listing, nullptr);
  ExpectEveryEntry(*listing);
  EXPECT_EQ(listings.KeptOf(folder_.string()), listing) << "kept while the folder is as it was";
}

TEST_F(FolderListingsTest, ListingReadAheadIsKeptAsRead) {
  FolderListings listings;
  listings.ReadAhead(folder_.string());
  const FolderListing* listing = listings.KeptOf(folder_.string());
  ASSERT_NE(listing, nullptr) << "the folder is older than the tick, and was read whole";
  ExpectEveryEntry(*listing);
  EXPECT_EQ(listings.Of(folder_.string()), listing);
}

TEST_F(FolderListingsTest, ListingReadAheadIsNotTakenOnceTheFolderChanged) {
  FolderListings listings;
  listings.ReadAhead(folder_.string());
  // Time for the read ahead to have read the folder before it changes.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::ofstream(folder_ / "LATE.TXT");
  EXPECT_EQ(listings.KeptOf(folder_.string()), nullptr);
  const FolderListing* listing = listings.Of(folder_.string());
  ASSERT_NE(listing, nullptr);
  EXPECT_EQ(listing->Size(), static_cast<std::size_t>(kEntries + 1));
  EXPECT_EQ(listing->WithoutCase("LATE.TXT"), "LATE.TXT");
}

TEST_F(FolderListingsTest, FolderThatIsGoneBeforeItsReadAheadIsTakenIsRefused) {
  FolderListings listings;
  const fs::path gone = folder_ / "gone";
  fs::create_directory(gone);
  std::ofstream(gone / "a.txt");
  listings.ReadAhead(gone.string());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  fs::remove_all(gone);
  EXPECT_EQ(listings.KeptOf(gone.string()), nullptr);
  EXPECT_EQ(listings.Of(gone.string()), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace quendravil::host
