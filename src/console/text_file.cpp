// The text files: a table of open files by number, each with its read block and its
// end-of-data mark. ReadLine scans the block for the bytes that matter (CR, NUL and,
// on a disk file, 1Ah) and appends the runs between them, so the cost per byte is
// that of memchr and one copy.
//
// Device words: SCRN, CONS and LPT1 to LPT3 cannot be read (54); PIPE has no device
// here (68), nor have COM1 and COM2, as this machine offers no serial input. KYBD
// opens, but the keyboard belongs to the line editor and is no file: every read of
// it, and so AtEnd as well as ReadLine, raises 5.
//
// On a character device or FIFO a 1Ah is a byte like any other, and the data ends
// only when the device delivers no byte: that is how the system reads a device.

#include "console/text_file.h"

#include <cassert>
#include <cstring>
#include <new>
#include <variant>

#include "console/control_bytes.h"
#include "console/dos_path.h"

namespace quendravil::console {
namespace {

constexpr std::uint8_t kEndOfFileMark = 0x1A;
constexpr int kHighestFileNumber = 255;

// KYBD: opens like a file, but no byte can be read from it.
class KeyboardDevice final : public InputFile {
 public:
  std::size_t Read(std::span<std::uint8_t>) override { throw DeviceError{error::kIllegalFunctionCall}; }
  bool IsCharacterDevice() const override { return true; }
  void Close() override {}
};

// The error with which a device word other than KYBD refuses to be read.
int ReadRefusalOf(DeviceWord word) {
  switch (word) {
    case DeviceWord::Scrn:
    case DeviceWord::Cons:
    case DeviceWord::Lpt1:
    case DeviceWord::Lpt2:
    case DeviceWord::Lpt3:
      return error::kBadFileMode;
    case DeviceWord::Pipe:
    case DeviceWord::Com1:
    case DeviceWord::Com2:
    case DeviceWord::Kybd:
      break;
  }
  return error::kDeviceUnavailable;
}

// Said when a line outgrows the longest string: almost always a file whose lines end
// with LF alone, which this system does not take for a line end.
constexpr std::string_view kLineTooLong =
    "a line is longer than 32,766 bytes; lines end at CR; a file with Linux line ends reads as one line "
    "(convert it with unix2dos)";

std::string NamedCause(std::string_view name, std::string_view reason) {
  std::string cause = "\"";
  cause += name;
  cause += '"';
  if (!reason.empty()) {
    cause += ": ";
    cause += reason;
  }
  return cause;
}

bool IsFileNumber(int file_number) { return file_number >= 1 && file_number <= kHighestFileNumber; }

}  // namespace

struct TextFiles::OpenFile {
  std::unique_ptr<InputFile> file;
  bool character_device = false;
  std::unique_ptr<std::uint8_t[]> block;
  std::size_t block_bytes = 0;
  std::size_t next = 0;  // the next byte to take, block[next]
  std::size_t end = 0;   // one past the last byte read into the block
  bool end_of_data = false;
  std::string name;  // the DOS path it was opened by, for the user

  // Makes block[next] the next byte of the data, reading ahead where the block is
  // used up; false, with the mark set, when the data has ended.
  bool HasByte(const Where& where) {
    if (end_of_data) return false;
    if (next == end) {
      const std::size_t got = OnDevice(where, [&] { return file->Read({block.get(), block_bytes}); });
      assert(got <= block_bytes);
      next = 0;
      end = got;
      if (got == 0) end_of_data = true;
    }
    if (!character_device && block[next] == kEndOfFileMark) end_of_data = true;
    return !end_of_data;
  }
};

TextFiles::TextFiles(FileSystem& file_system) : file_system_(file_system) {}

TextFiles::~TextFiles() { CloseAll(); }

void TextFiles::OpenForInput(std::string_view name, int file_number, Where where) {
  const ShapedName shaped = ShapeDosName(name, file_system_.CurrentDrive(),
                                         [this](char drive) { return file_system_.CurrentDirectory(drive); });
  if (const auto* refused = std::get_if<RefusedName>(&shaped)) {
    throw RunTimeError(refused->error_number, where, NamedCause(name, refused->reason));
  }
  const auto* device = std::get_if<DeviceName>(&shaped);
  if (device && device->word != DeviceWord::Kybd) {
    throw RunTimeError(ReadRefusalOf(device->word), where, NamedCause(name, "this device cannot be read"));
  }

  if (!IsFileNumber(file_number)) throw RunTimeError(error::kBadFileNameOrNumber, where);
  if (open_[file_number]) throw RunTimeError(error::kFileAlreadyOpen, where);

  std::unique_ptr<InputFile> file =
      device ? std::make_unique<KeyboardDevice>()
             : OnDevice(where, [&] { return file_system_.OpenForReading(std::get<FullPath>(shaped).path); });
  try {
    auto open = std::make_unique<OpenFile>();
    open->character_device = file->IsCharacterDevice();
    open->block_bytes = open->character_device ? 1 : kDiskBlockBytes;
    open->block = std::make_unique_for_overwrite<std::uint8_t[]>(open->block_bytes);
    open->file = std::move(file);
    open->name = device ? std::string(name) : std::get<FullPath>(shaped).path;
    open_[file_number] = std::move(open);
  } catch (const std::bad_alloc&) {
    try {
      file->Close();
    } catch (const DeviceError&) {
      // The file was never the program's; only the lack of memory is reported.
    }
    throw RunTimeError(error::kOutOfMemory, where);
  }
}

bool TextFiles::AtEnd(int file_number, Where where) { return !Opened(file_number, where).HasByte(where); }

std::string TextFiles::ReadLine(int file_number, Where where) {
  std::string line;
  ReadLine(file_number, line, where);
  return line;
}

void TextFiles::ReadLine(int file_number, std::string& line, Where where) {
  OpenFile& open = Opened(file_number, where);
  if (!open.HasByte(where)) throw RunTimeError(error::kInputPastEndOfFile, where);

  line.clear();
  ScanLine(open, where, [&](const std::uint8_t* bytes, std::size_t count) {
    if (line.size() + count > kMaxLineBytes) {
      throw RunTimeError(error::kIllegalFunctionCall, where, NamedCause(open.name, kLineTooLong));
    }
    try {
      line.append(reinterpret_cast<const char*>(bytes), count);
    } catch (const std::bad_alloc&) {
      throw RunTimeError(error::kOutOfStringSpace, where);
    }
  });
}

bool TextFiles::SkipLine(int file_number, Where where) {
  OpenFile& open = Opened(file_number, where);
  if (!open.HasByte(where)) throw RunTimeError(error::kInputPastEndOfFile, where);
  bool held_a_byte = false;
  ScanLine(open, where, [&](const std::uint8_t*, std::size_t count) { held_a_byte = held_a_byte || count > 0; });
  return held_a_byte;
}

template <class Keep>
void TextFiles::ScanLine(OpenFile& open, const Where& where, Keep&& keep) {
  int last_kept = -1;  // the line's last byte so far; -1 while it has none
  while (open.HasByte(where)) {
    const std::uint8_t* const begin = open.block.get() + open.next;
    const std::size_t left = open.end - open.next;
    // The run ends at the first CR, NUL or (disk files) 1Ah; the 1Ah is found by
    // HasByte when the run has been taken.
    std::size_t run = left;
    if (const void* at = std::memchr(begin, kCarriageReturn, run)) run = static_cast<const std::uint8_t*>(at) - begin;
    if (const void* at = std::memchr(begin, 0, run)) run = static_cast<const std::uint8_t*>(at) - begin;
    if (!open.character_device) {
      if (const void* at = std::memchr(begin, kEndOfFileMark, run)) run = static_cast<const std::uint8_t*>(at) - begin;
    }
    keep(begin, run);
    if (run > 0) last_kept = begin[run - 1];
    open.next += run;
    if (run == left || begin[run] == kEndOfFileMark) continue;
    ++open.next;
    if (begin[run] == 0) continue;

    // A CR directly after an LF of the line belongs to the line.
    if (last_kept == kLineFeed) {
      keep(&kCarriageReturn, 1);
      last_kept = kCarriageReturn;
      continue;
    }
    if (open.HasByte(where) && open.block[open.next] == kLineFeed) ++open.next;
    return;
  }
}

void TextFiles::CloseFile(int file_number, Where where) {
  if (!IsFileNumber(file_number) || !open_[file_number]) return;
  const std::unique_ptr<OpenFile> open = std::move(open_[file_number]);
  OnDevice(where, [&] { open->file->Close(); });
}

void TextFiles::CloseAll() noexcept {
  for (auto& open : open_) {
    if (!open) continue;
    try {
      open->file->Close();
    } catch (const DeviceError&) {
      // The program is ending; a refused close has nothing left to spoil.
    }
    open.reset();
  }
}

TextFiles::OpenFile& TextFiles::Opened(int file_number, const Where& where) {
  if (!IsFileNumber(file_number) || !open_[file_number]) throw RunTimeError(error::kBadFileNameOrNumber, where);
  return *open_[file_number];
}

}  // namespace quendravil::console
