#pragma once
// Sequential, read-only text files named by DOS path names and addressed by a file
// number from 1 to 255. Lines end at CR (an LF after it is taken with it); LF alone
// is part of the line; NUL is dropped; 1Ah ends the data of a disk file.
//
// A file made on Linux is read by its own rule (TextRule): its name is a host path
// as written, a line ends at LF, CR LF or CR, and UTF-8 text is read as code page
// 437. NUL and 1Ah are taken as for any file.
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
#include <vector>

#include "console/code_page.h"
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
  // Back to the first byte, for a disk file read twice; false where it cannot be.
  virtual bool Rewind() { return false; }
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
  // Opens a host path as written, relative to the working directory: each part of it
  // by its exact name, else by the one name in its directory that matches it without
  // regard to case (two such: 64, naming both). Refusals throw DeviceError.
  virtual std::unique_ptr<InputFile> OpenHostPath(const std::string& host_path) = 0;
  // The same lookup and the checks of the open, without opening the file: a FIFO
  // looked at is not taken from its writer.
  virtual void CheckHostPath(const std::string& host_path) = 0;
};

// How a file's name and bytes are taken.
struct TextRule {
  // The name is a host path as written, not a DOS path.
  bool host_name = false;
  // A line ends at LF, CR LF or CR; else at CR alone, LF being part of the line.
  bool linux_line_ends = false;
  // UTF-8 holding bytes above 7Fh is read as code page 437.
  bool transcode = false;
  // The file is one the user wants printed: where it could not print as it stands,
  // the end names it (FileNote).
  bool noted = false;
};

// The control file and its names, and the files listed in it, by the PC's rules.
inline constexpr TextRule kDosControlFile{};
inline constexpr TextRule kDosListedFile{.noted = true};
// A control file made on Linux: its lines are names as the host writes them, so
// its bytes stay as they are.
inline constexpr TextRule kLinuxControlFile{.host_name = true, .linux_line_ends = true};
// A file made on Linux, to be printed.
inline constexpr TextRule kLinuxTextFile{.host_name = true, .linux_line_ends = true, .transcode = true, .noted = true};

// What a printed file could not show as it stands: told once the program has ended.
struct FileNote {
  std::string name;  // as it was opened by
  // Its lines ended in LF without a CR: it held LF and no line of it ended at a CR,
  // so that it printed as one line.
  bool lines_end_in_lf = false;
  // Its characters that have no code page 437 form, printed as '?'.
  std::size_t unmapped = 0;
  bool operator==(const FileNote&) const = default;
};

class TextFiles {
 public:
  // The read block of a disk file. Any size of at least 512 bytes keeps the system
  // calls off the per-line path; 64 KiB makes them rare against the work per byte.
  static constexpr std::size_t kDiskBlockBytes = 64 * 1024;
  // The longest line, the longest string less one byte; a longer line raises 5.
  static constexpr std::size_t kMaxLineBytes = 32766;

  // Without a code page table, no file is transcoded.
  explicit TextFiles(FileSystem& file_system, CodePageTable* code_page = nullptr);
  ~TextFiles();
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  // A number outside 1 to 255 is 52, like one that is not open.
  void OpenForInput(std::string_view name, int file_number, Where where = Where::current()) {
    OpenForInput(name, file_number, kDosControlFile, where);
  }
  void OpenForInput(std::string_view name, int file_number, const TextRule& rule, Where where = Where::current());
  // What OpenForInput would raise for the name, without opening it; nothing else is
  // changed. A DOS name is checked as it is shaped.
  void CheckForInput(std::string_view name, const TextRule& rule, Where where = Where::current());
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

  // A name as the screen shows it: code page 437 where it is UTF-8, as the text is.
  std::string ShownName(std::string_view name);

  // The notes of the files closed so far, in the order they were closed.
  const std::vector<FileNote>& Notes() const { return notes_; }

 private:
  struct OpenFile;
  // The file open under the number; 52 when there is none.
  OpenFile& Opened(int file_number, const Where& where);
  // Takes the bytes of the next line, up to and with its line end, handing each run
  // of the line's bytes to `keep(bytes, count)`; true when the bytes kept held an LF
  // (a line ending at CR alone can hold one).
  template <class Keep>
  static bool ScanLine(OpenFile& open, const Where& where, Keep&& keep);

  // The file's note, where it has something to say.
  void KeepNote(const OpenFile& open) noexcept;

  FileSystem& file_system_;
  CodePageTable* code_page_;
  std::vector<FileNote> notes_;
  std::array<std::unique_ptr<OpenFile>, 256> open_;  // by file number; 0 unused
};

}  // namespace quendravil::console
