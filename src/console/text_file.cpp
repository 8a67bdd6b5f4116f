// The text files: a table of open files by number, each with its read block and its
// end-of-data mark. ReadLine scans the block for the bytes that matter (CR, NUL and,
// on a disk file, 1Ah), all of them below 20h, sixteen bytes at a time in one pass,
// and appends the runs between them, so the cost per byte is that of the scan and
// one copy.
//
// Device words: SCRN, CONS and LPT1 to LPT3 cannot be read (54); PIPE has no device
// here (68), nor have COM1 and COM2, as this machine offers no serial input. KYBD
// opens, but the keyboard belongs to the line editor and is no file: every read of
// it, and so AtEnd as well as ReadLine, raises 5.
//
// On a character device or FIFO a 1Ah is a byte like any other, and the data ends
// only when the device delivers no byte: that is how the system reads a device.
//
// A file made on Linux (TextRule) is read in blocks whatever it is, and whether it
// is UTF-8 is settled at its open: a disk file by a scan of all of it (to its 1Ah),
// then read again from the start; a FIFO or device by its first block, which is
// kept for the reads. A UTF-8 file is transcoded block by block, a character split
// between two blocks completed from the second, and the lines are cut from the
// code page 437 bytes.

#include "console/text_file.h"

#include <cassert>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <variant>

#include "console/byte_scan.h"
#include "console/control_bytes.h"
#include "console/dos_path.h"
#include "console/utf8_text.h"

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

// The same for a file made on Linux, whose lines end at LF too.
constexpr std::string_view kLinuxLineTooLong = "a line is longer than 32,766 bytes";

// Said when a DOS name holds line feeds: a control file whose lines end in LF alone
// gave all of its names as one.
constexpr std::string_view kNameHoldsLf =
    "the name holds line feeds: the control file's lines end in LF, so its names read as one; "
    "run quendravil --linux-files to read it as a Linux file, or unix2dos it";

bool HoldsLineFeed(std::string_view bytes) { return bytes.find('\n') != std::string_view::npos; }

// Whether a line's run of kept bytes ends at `byte`: CR and NUL always, LF in a file
// made on Linux, 1Ah in a disk file. Every other byte is kept.
bool EndsRun(std::uint8_t byte, bool linux_lines, bool disk_file) {
  return byte == kCarriageReturn || byte == 0 || (linux_lines && byte == kLineFeed) ||
         (disk_file && byte == kEndOfFileMark);
}

// Kept out of line, so that the look-up of an open file stays small enough to inline
// on the path taken for every line.
[[noreturn, gnu::noinline, gnu::cold]] void RefuseFileNumber(const Where& where) {
  throw RunTimeError(error::kBadFileNameOrNumber, where);
}

bool IsFileNumber(int file_number) { return file_number >= 1 && file_number <= kHighestFileNumber; }

}  // namespace

struct TextFiles::OpenFile {
  std::unique_ptr<InputFile> file;
  bool character_device = false;
  TextRule rule;
  std::unique_ptr<std::uint8_t[]> block;  // the file's bytes as read
  std::size_t block_bytes = 0;
  std::size_t read_ahead = 0;  // bytes in the block read at the open and not yet taken
  // Set for a UTF-8 file: the bytes taken are then `decoded`, not the block's.
  std::optional<Utf8ToCp437> transcoder;
  std::vector<std::uint8_t> decoded;
  bool source_ended = false;  // a transcoded file's last byte (or its 1Ah) is read
  const std::uint8_t* bytes = nullptr;
  std::size_t next = 0;  // the next byte to take, bytes[next]
  std::size_t end = 0;   // one past the last byte to take
  bool end_of_data = false;
  std::string name;         // the DOS path it was opened by (or the host path), for the user
  std::string opened_name;  // the name as OpenForInput was given it, for its note
  // For the note on LF line ends: a line held LF, and whether any line ended at a CR
  // (a file with CR line ends that holds an LF inside a line is no Linux file).
  bool lines_hold_lf = false;
  bool a_line_ended_at_cr = false;

  // Makes bytes[next] the next byte of the data, reading ahead where the bytes are
  // used up; false, with the mark set, when the data has ended.
  bool HasByte(const Where& where) {
    if (end_of_data) return false;
    if (next == end) Refill(where);
    if (end_of_data) return false;
    if (!character_device && bytes[next] == kEndOfFileMark) end_of_data = true;
    return !end_of_data;
  }

  // The block read at the open first, then the file's next block.
  std::size_t ReadBlock(const Where& where) {
    if (read_ahead > 0) return std::exchange(read_ahead, 0);
    const std::size_t got = OnDevice(where, [&] { return file->Read({block.get(), block_bytes}); });
    assert(got <= block_bytes);
    return got;
  }

  // Out of line, once a block: HasByte, small without it, is inlined into the reads
  // of every line.
  [[gnu::noinline]] void Refill(const Where& where) {
    next = 0;
    if (!transcoder) {
      bytes = block.get();
      end = ReadBlock(where);
      if (end == 0) end_of_data = true;
      return;
    }
    decoded.clear();
    while (decoded.empty()) {
      if (source_ended) {
        end = 0;
        end_of_data = true;
        return;
      }
      std::size_t got = ReadBlock(where);
      if (got == 0) {
        transcoder->Finish(decoded);
        source_ended = true;
        continue;
      }
      // Nothing after a disk file's 1Ah is read, so nothing after it is counted.
      if (!character_device) {
        if (const void* at = std::memchr(block.get(), kEndOfFileMark, got)) {
          got = static_cast<std::size_t>(static_cast<const std::uint8_t*>(at) - block.get()) + 1;
          source_ended = true;
        }
      }
      transcoder->Take({block.get(), got}, decoded);
    }
    bytes = decoded.data();
    end = decoded.size();
  }

  // For a file made on Linux: whether it is UTF-8 with bytes above 7Fh, by the rule
  // of the file's kind (above). Leaves the file to be read from its first byte.
  bool IsUtf8Text(const Where& where) {
    Utf8Check check;
    if (character_device) {
      while (read_ahead < block_bytes) {
        const std::size_t got = OnDevice(where, [&] {
          return file->Read({block.get() + read_ahead, block_bytes - read_ahead});
        });
        if (got == 0) break;
        read_ahead += got;
      }
      check.Take({block.get(), read_ahead});
      return check.ValidSoFar() && check.HasHighBytes();
    }
    int reads = 0;
    std::size_t first = 0;
    bool ended = false;
    while (check.ValidSoFar() && !ended) {
      const std::size_t got = OnDevice(where, [&] { return file->Read({block.get(), block_bytes}); });
      if (got == 0) break;
      if (++reads == 1) first = got;
      std::size_t scanned = got;
      if (const void* at = std::memchr(block.get(), kEndOfFileMark, got)) {
        scanned = static_cast<std::size_t>(static_cast<const std::uint8_t*>(at) - block.get());
        ended = true;
      }
      check.Take({block.get(), scanned});
    }
    // A file read in one block is still all in it; a longer one is read again.
    if (reads == 1) {
      read_ahead = first;
    } else if (reads > 1 && !OnDevice(where, [&] { return file->Rewind(); })) {
      throw RunTimeError(error::kDeviceIoError, where,
                         NamedCause(name, "the file cannot be read again from its start"));
    }
    return check.HasHighBytes() && (ended ? check.ValidSoFar() : check.ValidWhole());
  }
};

TextFiles::TextFiles(FileSystem& file_system, CodePageTable* code_page)
    : file_system_(file_system), code_page_(code_page) {}

TextFiles::~TextFiles() { CloseAll(); }

void TextFiles::OpenForInput(std::string_view name, int file_number, const TextRule& rule, Where where) {
  std::optional<ShapedName> shaped;
  const DeviceName* device = nullptr;
  if (rule.host_name) {
    if (name.empty()) throw RunTimeError(error::kBadFileNameOrNumber, where, NamedCause(name, "the name is empty"));
  } else {
    shaped = ShapeDosName(name, file_system_.CurrentDrive(),
                          [this](char drive) { return file_system_.CurrentDirectory(drive); });
    if (const auto* refused = std::get_if<RefusedName>(&*shaped)) {
      const bool lf_list = refused->error_number == error::kBadFileName && HoldsLineFeed(name);
      throw RunTimeError(refused->error_number, where, NamedCause(name, lf_list ? kNameHoldsLf : refused->reason));
    }
    device = std::get_if<DeviceName>(&*shaped);
    if (device && device->word != DeviceWord::Kybd) {
      throw RunTimeError(ReadRefusalOf(device->word), where, NamedCause(name, "this device cannot be read"));
    }
  }

  if (!IsFileNumber(file_number)) throw RunTimeError(error::kBadFileNameOrNumber, where);
  if (open_[file_number]) throw RunTimeError(error::kFileAlreadyOpen, where);

  std::unique_ptr<InputFile> file;
  if (rule.host_name) {
    file = OnDevice(where, [&] { return file_system_.OpenHostPath(std::string(name)); });
  } else if (device) {
    file = std::make_unique<KeyboardDevice>();
  } else {
    file = OnDevice(where, [&] { return file_system_.OpenForReading(std::get<FullPath>(*shaped).path); });
  }
  std::unique_ptr<OpenFile> open;
  try {
    open = std::make_unique<OpenFile>();
    open->character_device = file->IsCharacterDevice();
    open->rule = rule;
    // The PC reads a device a byte at a time; a Linux file is read in blocks whatever it is.
    open->block_bytes = open->character_device && !rule.linux_line_ends ? 1 : kDiskBlockBytes;
    open->block = std::make_unique_for_overwrite<std::uint8_t[]>(open->block_bytes);
    open->bytes = open->block.get();
    open->name = rule.host_name || device ? std::string(name) : std::get<FullPath>(*shaped).path;
    open->opened_name = name;
  } catch (const std::bad_alloc&) {
    try {
      file->Close();
    } catch (const DeviceError&) {
      // The file was never the program's; only the lack of memory is reported.
    }
    throw RunTimeError(error::kOutOfMemory, where);
  }
  open->file = std::move(file);
  if (rule.transcode && code_page_ != nullptr) {
    try {
      if (open->IsUtf8Text(where)) open->transcoder.emplace(*code_page_);
    } catch (...) {
      try {
        open->file->Close();
      } catch (const DeviceError&) {
        // The read's refusal is the one reported.
      }
      throw;
    }
  }
  open_[file_number] = std::move(open);
}

void TextFiles::CheckForInput(std::string_view name, const TextRule& rule, Where where) {
  if (!rule.host_name) {
    const ShapedName shaped = ShapeDosName(name, file_system_.CurrentDrive(),
                                           [this](char drive) { return file_system_.CurrentDirectory(drive); });
    if (const auto* refused = std::get_if<RefusedName>(&shaped)) {
      throw RunTimeError(refused->error_number, where, NamedCause(name, refused->reason));
    }
    return;
  }
  if (name.empty()) throw RunTimeError(error::kBadFileNameOrNumber, where, NamedCause(name, "the name is empty"));
  OnDevice(where, [&] { file_system_.CheckHostPath(std::string(name)); });
}

std::string TextFiles::ShownName(std::string_view name) {
  return code_page_ != nullptr ? Cp437FormOf(name, *code_page_) : std::string(name);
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

  const bool linux_lines = open.rule.linux_line_ends;
  line.clear();
  const bool held_lf = ScanLine(open, where, [&](const std::uint8_t* bytes, std::size_t count) {
    if (line.size() + count > kMaxLineBytes) {
      throw RunTimeError(error::kIllegalFunctionCall, where,
                         NamedCause(open.name, linux_lines ? kLinuxLineTooLong : kLineTooLong));
    }
    try {
      line.append(reinterpret_cast<const char*>(bytes), count);
    } catch (const std::bad_alloc&) {
      throw RunTimeError(error::kOutOfStringSpace, where);
    }
  });
  // A printed file whose lines hold LF is told of at the end: its lines end in LF.
  if (held_lf && open.rule.noted) open.lines_hold_lf = true;
}

bool TextFiles::SkipLine(int file_number, Where where) {
  OpenFile& open = Opened(file_number, where);
  if (!open.HasByte(where)) throw RunTimeError(error::kInputPastEndOfFile, where);
  bool held_a_byte = false;
  ScanLine(open, where, [&](const std::uint8_t*, std::size_t count) { held_a_byte = held_a_byte || count > 0; });
  return held_a_byte;
}

template <class Keep>
bool TextFiles::ScanLine(OpenFile& open, const Where& where, Keep&& keep) {
  const bool linux_lines = open.rule.linux_line_ends;
  const bool disk_file = !open.character_device;
  bool held_lf = false;
  int last_kept = -1;  // the line's last byte so far; -1 while it has none
  while (open.HasByte(where)) {
    const std::uint8_t* const begin = open.bytes + open.next;
    const std::uint8_t* const end = open.bytes + open.end;
    // The run ends at the first CR, NUL, (Linux files) LF or (disk files) 1Ah, all
    // below 20h: one pass finds it, stepping over any other code below 20h (a tab, an
    // LF of a DOS line); the 1Ah is found by HasByte when the run has been taken.
    const std::uint8_t* stop = FirstBelowSpace(begin, end);
    while (stop != end && !EndsRun(*stop, linux_lines, disk_file)) {
      held_lf = held_lf || *stop == kLineFeed;
      stop = FirstBelowSpace(stop + 1, end);
    }
    const auto run = static_cast<std::size_t>(stop - begin);
    keep(begin, run);
    if (run > 0) last_kept = begin[run - 1];
    open.next += run;
    if (stop == end || *stop == kEndOfFileMark) continue;
    ++open.next;
    if (*stop == 0) continue;
    if (*stop == kLineFeed) return held_lf;  // a Linux file's line end

    // A CR directly after an LF of the line belongs to the line.
    if (last_kept == kLineFeed) {
      keep(&kCarriageReturn, 1);
      last_kept = kCarriageReturn;
      continue;
    }
    if (open.HasByte(where) && open.bytes[open.next] == kLineFeed) ++open.next;
    open.a_line_ended_at_cr = true;
    return held_lf;
  }
  return held_lf;
}

void TextFiles::CloseFile(int file_number, Where where) {
  if (!IsFileNumber(file_number) || !open_[file_number]) return;
  const std::unique_ptr<OpenFile> open = std::move(open_[file_number]);
  KeepNote(*open);
  OnDevice(where, [&] { open->file->Close(); });
}

void TextFiles::CloseAll() noexcept {
  for (auto& open : open_) {
    if (!open) continue;
    KeepNote(*open);
    try {
      open->file->Close();
    } catch (const DeviceError&) {
      // The program is ending; a refused close has nothing left to spoil.
    }
    open.reset();
  }
}

void TextFiles::KeepNote(const OpenFile& open) noexcept {
  if (!open.rule.noted) return;
  const std::size_t unmapped = open.transcoder ? open.transcoder->Unmapped() : 0;
  const bool lines_end_in_lf = open.lines_hold_lf && !open.a_line_ended_at_cr;
  if (!lines_end_in_lf && unmapped == 0) return;
  try {
    notes_.push_back(FileNote{open.opened_name, lines_end_in_lf, unmapped});
  } catch (const std::bad_alloc&) {
    // A note is advice; without memory for it the run's end is told all the same.
  }
}

TextFiles::OpenFile& TextFiles::Opened(int file_number, const Where& where) {
  if (!IsFileNumber(file_number) || !open_[file_number]) RefuseFileNumber(where);
  return *open_[file_number];
}

}  // namespace quendravil::console
