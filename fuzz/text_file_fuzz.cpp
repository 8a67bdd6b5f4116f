// Line reading with any bytes, through the file seam (a file in memory handing its
// bytes out in pieces of any size, as a disk file or as a device, perhaps refusing
// part-way) and through a real file on disk: the lines and the end agree with a
// byte-at-a-time statement of the line rule, and a refusal surfaces as its number.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/run_time_error.h"
#include "console/text_file.h"
#include "fuzz_input.h"
#include "host/drives/dos_drives.h"

namespace {

using namespace quendravil::console;

void Fail(const char* what) {
  std::fprintf(stderr, "line reading: %s\n", what);
  std::abort();
}

struct Expected {
  std::vector<std::string> lines;
  bool too_long = false;  // the line after `lines` is longer than a string can be
};

// The rule, one byte at a time. On a disk file 1Ah ends the data; CR ends a line
// unless the line so far ends in LF, and takes an LF right after it along; NUL goes.
// `limited`: a line longer than a string can be ends the reading, as ReadLine does.
Expected Lines(std::string data, bool device, bool limited = true) {
  if (!device) data = data.substr(0, data.find('\x1A'));
  Expected expected;
  std::size_t next = 0;
  while (next < data.size()) {
    std::string line;
    while (next < data.size()) {
      const char byte = data[next++];
      if (byte == '\r' && !(line.size() > 0 && line.back() == '\n')) {
        if (next < data.size() && data[next] == '\n') ++next;
        break;
      }
      if (byte != '\0') line.push_back(byte);
    }
    if (limited && line.size() > TextFiles::kMaxLineBytes) {
      expected.too_long = true;
      break;
    }
    expected.lines.push_back(std::move(line));
  }
  return expected;
}

class MemoryFile final : public InputFile {
 public:
  MemoryFile(std::string data, bool device, std::vector<std::size_t> pieces, std::size_t refuse_at)
      : data_(std::move(data)), device_(device), pieces_(std::move(pieces)), refuse_at_(refuse_at) {}
  std::size_t Read(std::span<std::uint8_t> into) override {
    if (into.empty()) Fail("a read into no room");
    if (device_ && into.size() != 1) Fail("a device read of more than one byte");
    if (next_ >= refuse_at_) throw DeviceError{error::kDeviceIoError, "refused"};
    std::size_t count = std::min({into.size(), data_.size() - next_, refuse_at_ - next_});
    if (!pieces_.empty()) {
      count = std::min(count, std::max<std::size_t>(1, pieces_[piece_++ % pieces_.size()]));
    }
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(next_), count, into.begin());
    next_ += count;
    return count;
  }
  bool IsCharacterDevice() const override { return device_; }
  void Close() override { closed = true; }
  bool closed = false;

 private:
  std::string data_;
  bool device_;
  std::vector<std::size_t> pieces_;
  std::size_t piece_ = 0;
  std::size_t next_ = 0;
  std::size_t refuse_at_;
};

class MemoryFileSystem final : public FileSystem {
 public:
  explicit MemoryFileSystem(std::unique_ptr<MemoryFile> file) : file_(std::move(file)) {}
  char CurrentDrive() const override { return 'C'; }
  std::optional<std::string> CurrentDirectory(char drive) const override {
    return drive == 'C' ? std::optional<std::string>("\\") : std::nullopt;
  }
  std::unique_ptr<InputFile> OpenForReading(const std::string& full_path) override {
    if (full_path != "C:\\DATA.TXT" || !file_) throw DeviceError{error::kFileNotFound};
    return std::move(file_);
  }
  std::unique_ptr<InputFile> OpenHostPath(const std::string&) override { throw DeviceError{error::kFileNotFound}; }
  void CheckHostPath(const std::string&) override { throw DeviceError{error::kFileNotFound}; }

 private:
  std::unique_ptr<MemoryFile> file_;
};

// Reads every line as the program does; the refusal's number, if one came.
std::optional<int> ReadAll(TextFiles& files, std::vector<std::string>& lines, bool& too_long) {
  try {
    files.OpenForInput("data.txt", 2);
    while (!files.AtEnd(2)) lines.push_back(files.ReadLine(2));
    if (files.AtEnd(2) != true) Fail("the end forgotten");
    try {
      files.ReadLine(2);
      Fail("a line read past the end");
    } catch (const RunTimeError& past) {
      if (past.Number() != error::kInputPastEndOfFile) Fail("reading past the end is not 62");
    }
    files.CloseFile(2);
  } catch (const RunTimeError& failure) {
    if (failure.Number() == error::kIllegalFunctionCall) {
      too_long = true;
      return std::nullopt;
    }
    return failure.Number();
  }
  return std::nullopt;
}

void Compare(const Expected& expected, const std::vector<std::string>& lines, bool too_long, std::size_t read_lines) {
  if (lines.size() != read_lines || lines.size() > expected.lines.size()) Fail("a different number of lines");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != expected.lines[i]) Fail("a line unlike the rule's");
  }
  if (too_long != (expected.too_long && read_lines == expected.lines.size())) Fail("a too long line judged wrongly");
}

// A directory of this run's own, removed at exit (the name is kept in a plain array,
// which outlives every destructor).
char temp_root[] = "/tmp/quendravil-fuzz-XXXXXX";

std::filesystem::path TempRoot() {
  static const bool kMade = [] {
    if (!mkdtemp(temp_root)) Fail("no temp directory");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(temp_root, ignored);
    });
    return true;
  }();
  (void)kMade;
  return temp_root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quendravil::fuzz::FuzzInput input(data, size);
  const bool device = input.Flag();
  const bool refuses = input.Flag();
  const int choice = input.Between(0, 31);
  const int long_run = choice <= 3 ? choice : 0;  // 1 to 3: a run about as long as the longest line
  std::vector<std::size_t> pieces;
  for (int i = input.Between(0, 4); i > 0; --i) pieces.push_back(static_cast<std::size_t>(input.Between(0, 600)));
  std::string bytes = input.Rest();
  if (long_run != 0) {
    const std::size_t at = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
    bytes.insert(at, TextFiles::kMaxLineBytes - 2 + static_cast<std::size_t>(long_run), 'x');
  }
  const std::size_t refuse_at = refuses ? bytes.size() / 2 : SIZE_MAX;
  const Expected expected = Lines(bytes, device);

  // Through the seam.
  {
    MemoryFileSystem file_system(std::make_unique<MemoryFile>(bytes, device, pieces, refuse_at));
    TextFiles files(file_system);
    std::vector<std::string> lines;
    bool too_long = false;
    const std::optional<int> refusal = ReadAll(files, lines, too_long);
    if (refusal) {
      if (*refusal != error::kDeviceIoError || !refuses) Fail("an error the file never gave");
      if (lines.size() > expected.lines.size()) Fail("more lines than the data holds");
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != expected.lines[i]) Fail("a line before the refusal unlike the rule's");
      }
    } else {
      Compare(expected, lines, too_long, lines.size());
      if (!too_long && lines.size() != expected.lines.size()) Fail("lines lost");
    }
    files.CloseAll();
  }

  // Skipped through the seam: the same lines, each told empty or not, whatever their
  // length.
  {
    const Expected unlimited = Lines(bytes, device, false);
    MemoryFileSystem file_system(std::make_unique<MemoryFile>(bytes, device, pieces, refuse_at));
    TextFiles files(file_system);
    std::size_t line = 0;
    try {
      files.OpenForInput("data.txt", 2);
      for (; !files.AtEnd(2); ++line) {
        if (line >= unlimited.lines.size()) Fail("a line skipped past the data");
        if (files.SkipLine(2) != !unlimited.lines[line].empty()) Fail("a skipped line told empty wrongly");
      }
      if (line != unlimited.lines.size()) Fail("lines lost when skipping");
    } catch (const RunTimeError& failure) {
      if (failure.Number() != error::kDeviceIoError || !refuses) Fail("an error the file never gave when skipping");
    }
    files.CloseAll();
  }

  // Through a real file, as a disk file.
  if (!device) {
    const std::filesystem::path root = TempRoot();
    const std::filesystem::path path = root / "data.txt";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) Fail("no file");
    ::close(fd);
    quendravil::host::DosDrives drives(root, root);
    TextFiles files(drives);
    std::vector<std::string> lines;
    bool too_long = false;
    if (ReadAll(files, lines, too_long)) Fail("a real file refused");
    Compare(expected, lines, too_long, lines.size());
    if (!too_long && lines.size() != expected.lines.size()) Fail("lines of the real file lost");
    files.CloseAll();
  }
  return 0;
}
