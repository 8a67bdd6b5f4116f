// Key decoding under random bytes. The first byte picks the terminal type, the
// second seeds where the input is cut into reads and where the input pauses (so
// that what is held is taken as it stands). Checked after every input:
//  - every keystroke is a character or a scan code the host-key table can give;
//  - what the byte guard passes is well formed, by a separate reading of the forms
//    it allows, and the same whatever the cuts between reads;
//  - after a pause the decoder holds nothing: a "q" then is exactly one keystroke.
// A crash, a hang or an invalid enum load (under UBSan) fails by itself.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console/keystroke.h"
#include "host/keys/key_byte_guard.h"
#include "host/keys/key_decoder.h"

namespace {

using quendravil::console::Keystroke;
using quendravil::host::KeyByteGuard;
using quendravil::host::KeyDecoder;

constexpr const char* kTerminalTypes[] = {"xterm-256color", "tmux-256color", "screen",
                                          "linux",          "vt100",         "no-such-terminal"};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "key decoding: %s\n", what);
  std::abort();
}

// The scan codes the PC keyboard reports for the keys the table knows.
const std::set<int>& ScanCodes() {
  static const std::set<int> kCodes = [] {
    std::set<int> all = {3, 15, 71, 72, 73, 75, 77, 79, 80, 81, 82, 83};
    for (int c = 16; c <= 25; ++c) all.insert(c);    // Alt with Q to P
    for (int c = 30; c <= 38; ++c) all.insert(c);    // A to L
    for (int c = 44; c <= 50; ++c) all.insert(c);    // Z to M
    for (int c = 59; c <= 68; ++c) all.insert(c);    // F1 to F10
    for (int c = 84; c <= 113; ++c) all.insert(c);   // F1 to F10 with Shift, Ctrl, Alt
    for (int c = 115; c <= 140; ++c) all.insert(c);  // Ctrl with cursor keys, Alt digits, F11, F12
    return all;
  }();
  return kCodes;
}

void CheckKeystrokes(const std::deque<Keystroke>& keys) {
  for (const Keystroke& key : keys) {
    if (key.kind == Keystroke::Kind::CtrlBreak) Fail("a Ctrl-Break from bytes");
    if (key.kind == Keystroke::Kind::Extended && ScanCodes().count(key.code) == 0) Fail("an unknown scan code");
  }
}

// Length of the well-formed CSI body (parameters and final) at `s`, 0 if none.
std::size_t CsiBody(std::string_view s) {
  std::size_t i = 0;
  int parameters = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (digits > KeyByteGuard::kMostDigits) return 0;
    ++parameters;
    if (i < s.size() && s[i] == ';') {
      ++i;
      if (i >= s.size() || s[i] < '0' || s[i] > '9') return 0;
    }
  }
  if (parameters > KeyByteGuard::kMostParameters) return 0;
  if (i >= s.size() || s[i] < 0x40 || s[i] > 0x7E || s[i] == 'M') return 0;
  return i + 1;
}

// Length of the well-formed UTF-8 character at `s`, 0 if none.
std::size_t Utf8Length(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (lead >= 0xC0 && lead < 0xE0)
    length = 2, code = lead & 0x1F;
  else if (lead >= 0xE0 && lead < 0xF0)
    length = 3, code = lead & 0x0F;
  else if (lead >= 0xF0 && lead < 0xF8)
    length = 4, code = lead & 0x07;
  else
    return 0;
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (b(i) & 0x3F);
  }
  static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// What the guard passed between two pauses; `paused`: it ended with a release.
void CheckWellFormed(std::string_view s, bool paused) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char byte = static_cast<unsigned char>(s[i]);
    const std::string_view rest = s.substr(i + 1);
    if (byte == 0x1B && !rest.empty() && rest[0] == '[') {
      const std::size_t body = CsiBody(rest.substr(1));
      if (body == 0) Fail("a CSI of a form the guard drops");
      i += 2 + body;
    } else if (byte == 0x9B) {
      const std::size_t body = CsiBody(rest);
      if (body == 0) Fail("an 8-bit CSI of a form the guard drops");
      i += 1 + body;
    } else if (byte == 0x1B && !rest.empty() && rest[0] == 'O') {
      const bool final = rest.size() > 1 && rest[1] >= 0x40 && rest[1] <= 0x7E;
      if (!final && !(paused && rest.size() == 1)) Fail("an SS3 without its final byte");
      i += final ? 3 : 2;
    } else if (byte == 0x8F) {
      if (rest.empty() || rest[0] < 0x40 || rest[0] > 0x7E) Fail("an 8-bit SS3 without its final byte");
      i += 2;
    } else if (byte >= 0x80) {
      const std::size_t length = Utf8Length(s.substr(i));
      if (length == 0) Fail("broken UTF-8 passed");
      i += length;
    } else {
      ++i;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const char* terminal_type = kTerminalTypes[data[0] % std::size(kTerminalTypes)];
  std::uint32_t seed = data[1] * 2654435761u + 1;
  const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };

  KeyDecoder decoder(terminal_type);
  KeyByteGuard guard;
  KeyByteGuard whole_guard;
  std::string whole_out;
  whole_guard.Filter(input, whole_out);
  std::string unpaused_out;  // the cut guard's output, with no pause anywhere
  KeyByteGuard unpaused_guard;

  std::deque<Keystroke> keys;
  std::string segment;
  const auto pause = [&] {
    decoder.Force(keys);
    guard.Release(segment);
    CheckWellFormed(segment, true);
    segment.clear();
  };
  std::size_t at = 0;
  while (at < input.size()) {
    std::size_t cut = 1 + next() % 40;
    if (cut > input.size() - at) cut = input.size() - at;
    // The decoder takes no more than its room; the rest waits, as in a real read.
    while (cut > 0) {
      const std::size_t room = decoder.Room();
      const std::size_t now = cut < room ? cut : room;
      const std::string_view chunk = input.substr(at, now);
      decoder.Push(chunk);
      guard.Filter(chunk, segment);
      unpaused_guard.Filter(chunk, unpaused_out);
      at += now;
      cut -= now;
      decoder.Decode(keys);
      if (now == 0) pause();  // a full buffer that decodes to nothing waits for the pause
    }
    if (next() % 8 == 0) pause();
  }
  CheckWellFormed(segment, false);
  if (unpaused_out != whole_out) Fail("the guard's output depends on the cuts between reads");

  decoder.Force(keys);
  if (decoder.Incomplete()) Fail("something held after a pause");
  CheckKeystrokes(keys);
  keys.clear();
  decoder.Push("q");
  decoder.Decode(keys);
  if (keys.size() != 1 || keys.front() != Keystroke::Character('q')) Fail("a key after a pause was not itself");
  return 0;
}
