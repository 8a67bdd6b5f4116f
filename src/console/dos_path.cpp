// Path shaping: one pass over the components of the name, each turned into its 8.3
// form or refused, on top of the current directory where the name is relative.

#include "console/dos_path.h"

#include <array>
#include <utility>
#include <vector>

#include "console/run_time_error.h"
#include "console/upper_case.h"

namespace quendravil::console {
namespace {

struct DeviceWordName {
  std::string_view letters;
  DeviceWord word;
};

constexpr std::array<DeviceWordName, 9> kDeviceWords{{
    {"KYBD", DeviceWord::Kybd},
    {"SCRN", DeviceWord::Scrn},
    {"CONS", DeviceWord::Cons},
    {"COM1", DeviceWord::Com1},
    {"COM2", DeviceWord::Com2},
    {"LPT1", DeviceWord::Lpt1},
    {"LPT2", DeviceWord::Lpt2},
    {"LPT3", DeviceWord::Lpt3},
    {"PIPE", DeviceWord::Pipe},
}};

bool IsSeparator(char byte) { return byte == '\\' || byte == '/'; }

bool IsWild(std::string_view component) { return component.find_first_of("*?") != std::string_view::npos; }

// Only four characters with a colon right after them can match, in upper or lower case: "lpt1:"
// gives Lpt1. Every word in the table must therefore be four characters long. A drive's colon
// stands at index 1, so drive names fall through.
std::optional<DeviceWord> DeviceWordOf(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return std::nullopt;
  const std::string letters = UpperCase(name.substr(0, 4));
  for (const auto& device : kDeviceWords) {
    if (device.letters == letters) return device.word;
  }
  return std::nullopt;
}

// The non-empty pieces between separators.
std::vector<std::string_view> Pieces(std::string_view text) {
  // The pieces are views into the caller's text and must not outlive it.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t stop = start;
    while (stop < text.size() && !IsSeparator(text[stop])) ++stop;
    if (stop > start) pieces.push_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  return pieces;
}

// The wild flag is taken from the piece as written, because shaping can cut the * or ? off:
// "LONGFILENAME*" becomes LONGFILE.NAM.
struct Component {
  std::string name;
  bool wild;
};

}  // namespace

bool IsNameByte(char byte) {
  constexpr std::string_view kRefused = "\"+,:;<=>[]|";
  // The cast keeps bytes from 0x80 up acceptable where char is signed; as negative values they
  // would count as below 0x20.
  return static_cast<unsigned char>(byte) >= 0x20 && kRefused.find(byte) == std::string_view::npos;
}

// Upper-cases and cuts to 8.3 in one pass: "longfilename" gives LONGFILE.NAM and "notes.text"
// gives NOTES.TEX. Bytes that are cut off must still be name bytes. A dot after a ninth base
// character counts as a second dot, so "longfilename.txt" is refused. A trailing dot is dropped.
std::optional<std::string> ShapeComponent(std::string_view component) {
  if (component.empty() || component.front() == '.') return std::nullopt;
  std::string base;
  std::string extension;
  bool in_extension = false;
  for (const char raw : component) {
    const char byte = UpperCase(raw);
    if (!IsNameByte(byte)) return std::nullopt;
    if (byte == '.') {
      if (in_extension) return std::nullopt;
      in_extension = true;
    } else if (!in_extension && base.size() < 8) {
      base += byte;
    } else {
      // A ninth base character runs on into the extension as if a dot stood before it.
      in_extension = true;
      if (extension.size() < 3) extension += byte;
    }
  }
  return extension.empty() ? base : base + '.' + extension;
}

ShapedName ShapeDosName(std::string_view name, char current_drive, const CurrentDirectoryLookup& current_directory) {
  if (name.empty()) return RefusedName{error::kBadFileNameOrNumber, "the name is empty"};
  if (const auto word = DeviceWordOf(name)) return DeviceName{*word, std::string(name.substr(5))};

  const std::string upper = UpperCase(name);
  std::string_view rest = upper;
  char drive = current_drive;
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = rest[0];
    rest.remove_prefix(2);
    // The drive byte is held to the rules of any name byte first; a name byte that is
    // no letter names no drive, and the system is not asked about it.
    if (!IsNameByte(drive)) return RefusedName{error::kBadFileName};
    if (drive < 'A' || drive > 'Z') return RefusedName{error::kDeviceUnavailable};
  }

  std::vector<Component> components;
  if (rest.empty() || !IsSeparator(rest.front())) {
    // Only a relative name asks for the directory, "C:X" as well as "X". The directory's pieces
    // are taken as they come, without ShapeComponent.
    const auto directory = current_directory(drive);
    if (!directory) return RefusedName{error::kDeviceUnavailable, "there is no such drive"};
    for (const auto piece : Pieces(*directory)) components.push_back({std::string(piece), IsWild(piece)});
  }

  // A ".." also removes pieces that came from the current directory: with \A\B there, "..\X" on
  // drive C gives C:\A\X. Both dot forms are handled before ShapeComponent, which refuses a
  // leading dot.
  for (const auto piece : Pieces(rest)) {
    if (piece == ".") continue;
    if (piece == "..") {
      if (components.empty()) return RefusedName{error::kBadFileName, "\"..\" goes above the root directory"};
      components.pop_back();
      continue;
    }
    auto shaped = ShapeComponent(piece);
    if (!shaped) return RefusedName{error::kBadFileName, kEightThreeRule};
    components.push_back({std::move(*shaped), IsWild(piece)});
  }
  if (!components.empty() && components.back().wild) {
    return RefusedName{error::kBadFileName, "* and ? choose among names; they cannot name the file to open"};
  }

  // Braces give the two characters; with parentheses the drive byte would be taken as a repeat
  // count. Each component below brings its own backslash, so only an empty list needs one added
  // for the root.
  std::string path{drive, ':'};
  if (components.empty()) path += '\\';
  for (const auto& component : components) path += '\\' + component.name;
  // Measured on the finished path, so a short relative name can be refused in a deep directory.
  if (path.size() > kMaxFullPathChars) {
    return RefusedName{error::kBadFileName, "the full DOS path is longer than 129 characters"};
  }
  return FullPath{std::move(path)};
}

}  // namespace quendravil::console
