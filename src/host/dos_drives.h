#pragma once
// DOS drives on the host file system. C: is the host root ("/" for the program, a
// temp directory in a test); its current directory is the process's working
// directory; every other letter is a drive that does not exist.
//
// The current directory is shown to the program in a DOS form: each host component
// as its 8.3 shape, or, where the shaping rules refuse the host name (".cache",
// "a+b"), as a stand-in 8.3 name made of its allowed bytes. A shaped path is walked
// from the root; while its components follow the current directory's DOS form they
// stand for the working directory's real host components, so a relative name always
// opens in the working directory, whatever the names above it look like. Below that,
// each component is looked up in its host directory: a host entry answers to its
// name compared without regard to case (a to z) and to its own 8.3 shape. Where
// several entries answer, the first of these wins, and within one kind the first
// name in byte order:
//   1. the entry whose name is the component byte for byte;
//   2. an entry whose name equals the component without regard to case;
//   3. an entry whose 8.3 shape is the component ("x.textfile" for X.TEX).
// A directory that may be searched but not listed is tried under the component's
// upper- and lower-case spellings only.
//
// A last component whose base name is a reserved device name (NUL, CON, AUX, PRN,
// COM1 to COM4, LPT1 to LPT3), in any directory and with any extension, is that
// device and no file: NUL reads as an empty character device; PRN and LPT1 to LPT3
// are printers and cannot be read (54); CON, AUX and COM1 to COM4 have no device to
// read here (68): the console belongs to the screen and keyboard, and this machine
// offers no serial input.
//
// Files open read-only, never as a controlling terminal. A FIFO opens as reading
// one does: the open waits for a writer. A regular file on which another process
// holds a write lock (a POSIX record lock on any region, or an exclusive flock) is
// refused with 70, as a sharing conflict was.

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
