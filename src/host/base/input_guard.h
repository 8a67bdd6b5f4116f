#pragma once
// LPT1 is never one of the files the run reads. A printer on a path (a file, a FIFO,
// pdf:FILE) that turned out to be the control file or a listed file would append to
// the file while it is read, so the run would read its own output for ever, or the
// PDF would replace the user's file. Files are told apart as the system does, by
// device and inode, so that a link, a hard link or another spelling of the name is
// found as well.
//
// Two moments look: when LPT1 opens (its first line), every input that exists then
// is looked at; when a file is opened for reading, it is compared with LPT1's file,
// if one is open. The second finds what the first could not: a pdf: target or a file
// printer's file created at the open and listed later on.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/run_time_error.h"

namespace quendravil::host {

// Which file a descriptor or path is, as the system tells files apart.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of an open descriptor; nullopt when fstat refuses it.
std::optional<FileIdentity> IdentityOfDescriptor(int fd);

// open(2) of a printer's path with `flags`; where they hold O_CREAT, `created` says
// whether this open made the file, which then cannot be one of the run's inputs.
// -1 with errno as open sets it.
int OpenTelling(const std::string& path, int flags, bool& created);

// The words the program uses for the refusal, after the two files are named.
inline constexpr std::string_view kNeverAnInput = "LPT1 must not be a file the run reads";

class InputGuard {
 public:
  // A file the run reads, found on the host: which file it is, and how the user
  // knows it ("listed file 2, C:\BATCH\A.TXT (/home/ann/batch/a.txt)").
  struct Input {
    FileIdentity identity;
    std::string description;
  };
  // The run's inputs that exist at the moment of asking; names that cannot be found
  // are left out.
  using InputFinder = std::function<std::vector<Input>()>;

  void FindInputsWith(InputFinder find) { find_ = std::move(find); }

  // When LPT1 opens: the description of the input that is `target`, if one is.
  std::optional<std::string> InputThatIs(const FileIdentity& target) const;

  // When LPT1 opens on the descriptor `fd`, before a byte is written or the file is
  // cut: throws DeviceError 55 naming both files when it is one of the inputs; else
  // records it as LPT1's file. A file the open `created` is no input yet, and the
  // inputs are not looked at. The caller closes `fd` when this throws.
  void PrinterOpening(int fd, std::string description, bool created);

  // LPT1's file, from its open to its close, as the user named it ("LPT1 pdf:out.pdf
  // (/home/ann/out.pdf)").
  void PrinterOpened(const FileIdentity& target, std::string description);
  void PrinterClosed() noexcept { printer_.reset(); }

  // When a file is opened for reading: LPT1's description if it is LPT1's file.
  std::optional<std::string> PrinterThatIs(const FileIdentity& file) const;

 private:
  struct Printer {
    FileIdentity identity;
    std::string description;
  };
  InputFinder find_;
  std::optional<Printer> printer_;
};

}  // namespace quendravil::host
