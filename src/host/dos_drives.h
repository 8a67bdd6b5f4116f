#pragma once
// DOS drives on the host file system. C: is the host root ("/" for the program, a
// temp directory in a test); its current directory is the process's working
// directory; every other letter is a drive that does not exist. A DOS path always
// names one host path: relative names open in the working directory, other
// components are found without regard to case or by their 8.3 shape, and reserved
// device names (NUL, CON, AUX, PRN, COMn, LPTn) are devices, never files. Files open
// read-only. The lookup order and the device table are in docs/drives.md.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/text_file.h"

namespace quendravil::host {

class DosDrives final : public console::FileSystem {
 public:
  // C: is "/"; its current directory is the working directory (none if that
  // cannot be named).
  DosDrives();
  // C: is host_root; its current directory is host_cwd, which lies below it.
  DosDrives(const std::filesystem::path& host_root, const std::filesystem::path& host_cwd);

  char CurrentDrive() const override { return 'C'; }
  std::optional<std::string> CurrentDirectory(char drive) const override;
  std::unique_ptr<console::InputFile> OpenForReading(const std::string& full_path) override;

  // What a read that must wait for a slow device does: `before_wait` once (the
  // screen is shown), `while_waiting` every few milliseconds (it may throw to end
  // the program).
  struct Waits {
    std::function<void()> before_wait;
    std::function<void()> while_waiting;
  };
  void OnWait(Waits waits) { waits_ = std::move(waits); }

 private:
  // The host path of the shaped components, resolved as the model above says.
  std::string HostPathOf(const std::vector<std::string>& components) const;

  std::string root_;                        // host root without a trailing '/': "" for "/"
  bool has_cwd_ = false;                    // false when the working directory has no name
  std::vector<std::string> cwd_host_;       // the working directory's host components below root_
  std::vector<std::string> cwd_dos_;        // their DOS forms
  Waits waits_;
};

// The DOS form of one host name in the current directory: its 8.3 shape, or a
// stand-in of its allowed bytes where the shaping refuses it.
std::string DosFormOfHostName(std::string_view host_name);

}  // namespace quendravil::host
