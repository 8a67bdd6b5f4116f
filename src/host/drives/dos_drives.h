#pragma once
// DOS drives on the host file system. C: is the host root ("/" for the program, a
// temp directory in a test); its current directory is the process's working
// directory; every other letter is a drive that does not exist. A DOS path always
// names one host path: relative names open in the working directory, other
// components are found without regard to case or by their 8.3 shape, and reserved
// device names (NUL, CON, AUX, PRN, COMn, LPTn) are devices, never files. Files open
// read-only. A name made on Linux is a host path as written, with no 8.3 shaping and
// no device names; where a part of it names nothing exactly, the one entry that
// matches it without regard to case stands for it. The lookup order and the device
// table are in docs/drives.md. A DOS name is tried first as it is spelt in upper case;
// only where that is not there is its folder's listing asked, kept for the run
// (folder_listings.h).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/text_file.h"
#include "console/wait_point.h"
#include "host/base/input_guard.h"
#include "host/drives/folder_listings.h"

namespace quendravil::host {

class DosDrives final : public console::FileSystem {
 public:
  // C: is "/"; its current directory is the working directory (none if that
  // cannot be named). A read that must wait for a slow device (a FIFO, a terminal)
  // waits as every wait does (`waits`).
  // A file that is LPT1's (`inputs`) is refused at its open with 55, before a byte of
  // it is read.
  explicit DosDrives(console::WaitPoint* waits = nullptr, const InputGuard* inputs = nullptr);
  // C: is host_root; its current directory is host_cwd, which lies below it.
  DosDrives(const std::filesystem::path& host_root, const std::filesystem::path& host_cwd,
            console::WaitPoint* waits = nullptr, const InputGuard* inputs = nullptr);

  // Starts reading the working directory's listing on a thread, while the program
  // waits for its user: the names a batch lists there are then found without a
  // listing of their own. The lookups' answers are the same with it or without it.
  void ReadCurrentFolderAhead();

  char CurrentDrive() const override { return 'C'; }
  std::optional<std::string> CurrentDirectory(char drive) const override;
  std::unique_ptr<console::InputFile> OpenForReading(const std::string& full_path) override;
  std::unique_ptr<console::InputFile> OpenHostPath(const std::string& host_path) override;
  void CheckHostPath(const std::string& host_path) override;

  // The file a name given to the program (shaped as OpenForInput shapes it) names
  // now, without opening it: which file it is, and "C:\A.TXT (/home/ann/a.txt)";
  // nullopt for a name that is refused, a device word or a reserved device, or one
  // that names nothing that can be looked at.
  struct FoundFile {
    FileIdentity identity;
    std::string text;
  };
  std::optional<FoundFile> Find(std::string_view name) const;
  // The same for a host path as written, found as OpenHostPath finds it.
  std::optional<FoundFile> FindHostPath(std::string_view host_path) const;

 private:
  // The host path of the shaped components, resolved as the model above says.
  std::string HostPathOf(const std::vector<std::string>& components) const;
  // The host path a name as written stands for: relative ones below the working
  // directory, each part by its exact name or its one match without regard to case.
  std::string ResolvedHostPath(const std::string& host_path) const;

  std::string root_;                   // host root without a trailing '/': "" for "/"
  bool has_cwd_ = false;               // false when the working directory has no name
  std::vector<std::string> cwd_host_;  // the working directory's host components below root_
  std::vector<std::string> cwd_dos_;   // their DOS forms
  console::WaitPoint* waits_;
  const InputGuard* inputs_;
  // The folders looked in, read again when they change: a cache, so filled by
  // const lookups too.
  mutable FolderListings listings_;
};

// The DOS form of one host name in the current directory: its 8.3 shape, or a
// stand-in of its allowed bytes where the shaping refuses it.
std::string DosFormOfHostName(std::string_view host_name);

}  // namespace quendravil::host
