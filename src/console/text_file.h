#pragma once
// Sequential, read-only text files named by DOS path names and addressed by a file
// number from 1 to 255. Lines end at CR (an LF after it is taken with it); LF alone
// is part of the line; NUL is dropped; 1Ah ends the data of a disk file.
//
// Each open file holds one read block and nothing else: disk files are read ahead in
// blocks of kDiskBlockBytes, character devices and FIFOs one byte per request, so a
// file of any size streams through the current line. Because reading runs ahead of
// the caller, a refusal of the device can surface in AtEnd as well as in ReadLine.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/run_time_error.h"

namespace quendravil::console {

// An open file of the machine's file system.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to into.size() bytes; 0 at the end. Refusals throw DeviceError.
  virtual std::size_t Read(std::span<std::uint8_t> into) = 0;
  // A character device or a FIFO is read one byte per request.
  virtual bool IsCharacterDevice() const = 0;
  // Refusals throw DeviceError.
  virtual void Close() = 0;
};

// The machine's DOS file services.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual char CurrentDrive() const = 0;  // an upper-case letter
  // The drive's current directory without the drive, "\" or "\BATCH"; nullopt when
  // there is no such drive.
  virtual std::optional<std::string> CurrentDirectory(char drive) const = 0;
  // Opens a full shaped path such as "C:\BATCH\CONTROL.FIL" for reading.
  // Refusals throw DeviceError with the number the refusal stands for.
  virtual std::unique_ptr<InputFile> OpenForReading(const std::string& full_path) = 0;
};

class TextFiles {
 public:
  // The read block of a disk file. Any size of at least 512 bytes keeps the system
  // calls off the per-line path; 64 KiB makes them rare against the work per byte.
  static constexpr std::size_t kDiskBlockBytes = 64 * 1024;
  // The longest line, the longest string less one byte; a longer line raises 5.
  static constexpr std::size_t kMaxLineBytes = 32766;

  explicit TextFiles(FileSystem& file_system);
  ~TextFiles();
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  // A number outside 1 to 255 is 52, like one that is not open.
  void OpenForInput(std::string_view name, int file_number, Where where = Where::current());
  bool AtEnd(int file_number, Where where = Where::current());
  std::string ReadLine(int file_number, Where where = Where::current());
  // The same into `line`, whose room is kept from line to line: a loop over a file
  // allocates only when a line is longer than any before it.
  void ReadLine(int file_number, std::string& line, Where where = Where::current());
  // Reads past the next line without keeping it, so a line of any length passes;
  // true when the line held a byte ReadLine would have given.
  bool SkipLine(int file_number, Where where = Where::current());
  // A number that is not open is left alone.
  void CloseFile(int file_number, Where where = Where::current());

  // The end of the program: every open file closed, refusals ignored.
  void CloseAll() noexcept;

 private:
  struct OpenFile;
  // The file open under the number; 52 when there is none.
  OpenFile& Opened(int file_number, const Where& where);
  // Takes the bytes of the next line, up to and with its line end, handing each run
  // of the line's bytes to `keep(bytes, count)`.
  template <class Keep>
  static void ScanLine(OpenFile& open, const Where& where, Keep&& keep);

  FileSystem& file_system_;
  std::array<std::unique_ptr<OpenFile>, 256> open_;  // by file number; 0 unused
};

}  // namespace quendravil::console
