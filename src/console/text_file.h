#pragma once
// Sequential, read-only text files named by DOS path names and addressed by a file
// number from 1 to 255. Lines end at CR (an LF after it is taken with it); LF alone
// is part of the line; NUL is dropped; 1Ah ends the data.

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
  explicit TextFiles(FileSystem& file_system);
  ~TextFiles();

  void OpenForInput(std::string_view name, int file_number, Where where = Where::current());
  bool AtEnd(int file_number, Where where = Where::current());
  std::string ReadLine(int file_number, Where where = Where::current());
  void CloseFile(int file_number, Where where = Where::current());

  // The end of the program: every open file closed, refusals ignored.
  void CloseAll() noexcept;

 private:
  struct OpenFile;
  FileSystem& file_system_;
  std::array<std::unique_ptr<OpenFile>, 256> open_;  // by file number; 0 unused
};

}  // namespace quendravil::console
