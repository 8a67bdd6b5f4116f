#pragma once
// How a name given to OpenForInput becomes what the system is asked to open: a
// device word ("LPT1:", "KYBD:"), or a full upper-case 8.3 DOS path such as
// "C:\BATCH\CONTROL.FIL", or the error number that refuses the name. The shaping is
// a pure function of the name, the current drive and the drives' current
// directories; it never looks at the disk.
//
// Rules, in the order they are applied:
//  - an empty name is 52;
//  - a name whose fifth character is a colon and whose first four are a device word
//    (compared without regard to case) names that device; the rest is its option text;
//  - a to z become A to Z, nothing else changes;
//  - a colon in second place names the drive, else the current drive is used; a
//    drive byte that is no name byte (below) is 64, one that is not A to Z is 68; a
//    relative rest gets the drive's current directory in front (no such drive: 68);
//  - \ and / separate components; "." goes, ".." takes the component before it with
//    it; empty components (doubled or trailing separators) name nothing and go too;
//  - every other component becomes an 8.3 name: a ninth base character starts the
//    extension with a dot put in front; an extension keeps three characters; a dot
//    with nothing after it leaves no dot ("ABC." is ABC);
//  - 64 for a byte below 20h, one of " + , : ; < = > [ ] | (a colon is allowed only
//    in second place), a second dot in a component (a dot after a base that ran on
//    into an extension counts), a component that begins with a dot and is not . or ..,
//    ".." above the root, * or ? in the last component, a full path beyond 129
//    characters. Blanks are ordinary characters.
// The current directory comes from the system and is taken as it is given.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quendravil::console {

enum class DeviceWord { Kybd, Scrn, Cons, Com1, Com2, Lpt1, Lpt2, Lpt3, Pipe };

// A device word followed by a colon; option_text is what follows the colon.
struct DeviceName {
  DeviceWord word;
  std::string option_text;
  bool operator==(const DeviceName&) const = default;
};

// A full shaped path: drive, colon, backslash, components joined by backslashes.
struct FullPath {
  std::string path;
  bool operator==(const FullPath&) const = default;
};

// The name is refused with this error number; `reason` says why in a sentence for
// the user. Two refusals are the same refusal when their numbers are: the reason
// only explains.
struct RefusedName {
  int error_number;
  std::string_view reason = {};
  bool operator==(const RefusedName& other) const { return error_number == other.error_number; }
};

// Why a component is refused, in the words the user is shown.
inline constexpr std::string_view kEightThreeRule =
    "a DOS name is at most 8 characters, then optionally a dot and at most 3 more, "
    "without control bytes or any of \" + , : ; < = > [ ] |, and not beginning with a dot; "
    "a longer name that has a dot of its own, such as chapter11.txt, cannot be shortened to that form; "
    "with quendravil --linux-files a control file's names are host names as they stand";

using ShapedName = std::variant<DeviceName, FullPath, RefusedName>;

// A drive's current directory without the drive ("\" or "\BATCH"); nullopt when
// there is no such drive.
using CurrentDirectoryLookup = std::function<std::optional<std::string>(char drive)>;

ShapedName ShapeDosName(std::string_view name, char current_drive, const CurrentDirectoryLookup& current_directory);

// The 8.3 shape of one ordinary component ("x.textfile" is X.TEX, "Report.txt" is
// REPORT.TXT); nullopt where the rules above refuse it. * and ? pass: they are
// refused only in the last component of a path. "." and ".." are no ordinary
// components and give nullopt.
std::optional<std::string> ShapeComponent(std::string_view component);

// Whether a component may hold the byte at all: not below 20h and not one of
// " + , : ; < = > [ ] |.
bool IsNameByte(char byte);

// The longest full path the system accepts.
inline constexpr std::size_t kMaxFullPathChars = 129;

}  // namespace quendravil::console
