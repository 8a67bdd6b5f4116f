// Path shaping with any name: the result is always one of the three shapes, a full
// path always a well-formed upper-case 8.3 path that shapes to itself again, the
// drive byte is judged as the short rule below says, and one component's shape
// agrees with a second, differently written statement of the 8.3 rule.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "console/dos_path.h"
#include "console/run_time_error.h"
#include "fuzz_input.h"

namespace {

using namespace quendravil::console;

// The abort turns a broken rule into a crash, which the fuzzer reports together with the input.
// Only the name's length is printed, since its bytes can be anything, zero bytes included.
void Fail(const char* what, std::string_view name) {
  std::fprintf(stderr, "path shaping: %s for a name of %zu bytes\n", what, name.size());
  std::abort();
}

bool Refused(std::string_view byte_set, char byte) { return byte_set.find(byte) != std::string_view::npos; }

// The cast keeps bytes from 0x80 up allowed where char is signed. Dots, wildcards and both slashes
// pass here, so callers must deal with those themselves.
bool NameByte(char byte) { return static_cast<unsigned char>(byte) >= 0x20 && !Refused("\"+,:;<=>[]|", byte); }

char Upper(char byte) { return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 32) : byte; }

// The 8.3 rule written from its other end: split at the first dot, cut to 8 and 3.
std::optional<std::string> EightDotThree(std::string_view component) {
  // A leading dot is refused here, and that covers "." and ".." too, which is why the comparison
  // in the entry function leaves those two out.
  if (component.empty() || component[0] == '.') return std::nullopt;
  std::string upper;
  for (char byte : component) {
    if (!NameByte(byte)) return std::nullopt;
    upper.push_back(Upper(byte));
  }
  const std::size_t dot = upper.find('.');
  std::string base = upper.substr(0, dot);
  std::string extension;
  // Without a dot, a long base runs on into the extension: "longfilename" gives "LONGFILE" and
  // "NAME", cut below to "LONGFILE.NAM". With a dot after the ninth byte or later, as in
  // "longfilen.txt", the component is refused.
  if (base.size() > 8) {
    extension = base.substr(8);
    base.resize(8);
    if (dot != std::string::npos) return std::nullopt;  // the dot comes after the run-on
  } else if (dot != std::string::npos) {
    extension = upper.substr(dot + 1);
    if (extension.find('.') != std::string::npos) return std::nullopt;
  }
  if (extension.size() > 3) extension.resize(3);
  // An empty extension drops its dot, so "ab." becomes "AB".
  return extension.empty() ? base : base + "." + extension;
}

std::optional<std::string> Directories(char drive) {
  if (drive == 'C') return "\\BATCH\\SUB";
  if (drive == 'E') return "\\";
  return std::nullopt;
}

void CheckFullPath(const std::string& path, std::string_view name) {
  if (path.size() < 3 || path.size() > kMaxFullPathChars) Fail("a path of a wrong length", name);
  if (path[0] < 'A' || path[0] > 'Z' || path[1] != ':' || path[2] != '\\') Fail("a path without drive and root", name);
  if (path.size() == 3) return;
  std::size_t start = 3;
  // The bound includes path.size() so that a trailing backslash is caught: in "C:\A\" the last
  // round starts at 5, takes an empty component, and the 8.3 rule refuses it.
  while (start <= path.size()) {
    std::size_t stop = path.find('\\', start);
    if (stop == std::string::npos) stop = path.size();
    const std::string component = path.substr(start, stop - start);
    const auto again = EightDotThree(component);
    if (!again || *again != component) Fail("a component that is not its own 8.3 shape", name);
    if (stop == path.size() && component.find_first_of("*?") != std::string::npos) Fail("a wild last component", name);
    start = stop + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quendravil::fuzz::FuzzInput input(data, size);
  const char current_drive = static_cast<char>('A' + input.Between(0, 25));
  const std::string name = input.Rest();

  // Set by the lookup below when a drive has no directory. The check of error 68 relies on it.
  bool asked_for_missing = false;
  const auto lookup = [&](char drive) {
    if (drive < 'A' || drive > 'Z') Fail("a lookup of a drive that is no letter", name);
    auto directory = Directories(drive);
    if (!directory) asked_for_missing = true;
    return directory;
  };
  const ShapedName shaped = ShapeDosName(name, current_drive, lookup);

  // Compares two truths, so it fails both for an empty name without error 52 and for error 52 on
  // any other name.
  if (name.empty() != (std::get_if<RefusedName>(&shaped) &&
                       std::get<RefusedName>(shaped).error_number == error::kBadFileNameOrNumber)) {
    Fail("52 not exactly for the empty name", name);
  }
  if (const auto* device = std::get_if<DeviceName>(&shaped)) {
    // A device name has its colon as the fifth byte, and everything behind it must come back
    // unchanged as the option text. The return skips the drive and component checks.
    if (name.size() < 5 || name[4] != ':' || device->option_text != name.substr(5)) Fail("a wrong device", name);
    return 0;
  }
  const bool device_form = name.size() >= 5 && name[4] == ':';
  const bool drive_given = name.size() >= 2 && name[1] == ':';
  if (const auto* refused = std::get_if<RefusedName>(&shaped)) {
    const int number = refused->error_number;
    if (number != error::kBadFileNameOrNumber && number != error::kBadFileName && number != error::kDeviceUnavailable) {
      Fail("an unknown error number", name);
    }
    const bool letter_drive = !drive_given || (Upper(name[0]) >= 'A' && Upper(name[0]) <= 'Z');
    // With no drive given the current one counts as a letter, so 68 is then right only if the
    // lookup found no directory.
    if (number == error::kDeviceUnavailable && !asked_for_missing && letter_drive) {
      Fail("68 for a drive the system has", name);
    }
  } else {
    const std::string& path = std::get<FullPath>(shaped).path;
    CheckFullPath(path, name);
    if (path[0] != (drive_given ? Upper(name[0]) : current_drive)) Fail("the path on another drive", name);
    // A full path is a name that shapes to itself.
    const ShapedName again = ShapeDosName(path, 'Q', lookup);
    // Q has no directory here, so a result that leaned on the current drive instead of the path's
    // own would show up.
    if (again != ShapedName{FullPath{path}}) Fail("a path that does not shape to itself", name);
  }
  // The drive rule: no name byte is 64, a name byte that is no letter is 68.
  if (drive_given && !device_form) {
    // The refused bytes are tested first because they are no letters either: "+:X" must give 64,
    // "1:X" 68. A letter expects nothing here.
    const std::optional<int> expected = !NameByte(name[0]) ? std::optional(error::kBadFileName)
                                        : (Upper(name[0]) < 'A' || Upper(name[0]) > 'Z')
                                            ? std::optional(error::kDeviceUnavailable)
                                            : std::nullopt;
    if (expected && shaped != ShapedName{RefusedName{*expected}}) Fail("the drive byte judged wrongly", name);
  }

  // One component against the restatement.
  const std::string_view first = std::string_view(name).substr(0, name.find_first_of("\\/"));
  // A drive prefix stays in this component, and its colon makes the restatement refuse it, so
  // ShapeComponent must as well.
  const auto component = ShapeComponent(first);
  const bool special = first == "." || first == "..";
  if (!special && component != EightDotThree(first)) Fail("a component shaped unlike the 8.3 rule", name);
  // Twelve is 8 for the base, 1 for the dot and 3 for the extension.
  if (component && (component->empty() || component->size() > 12)) Fail("a component of a wrong length", name);
  if (IsNameByte(first.empty() ? 'A' : first[0]) != NameByte(first.empty() ? 'A' : first[0])) {
    Fail("a name byte judged wrongly", name);
  }
  return 0;
}
