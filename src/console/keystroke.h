#pragma once
// A keystroke as the PC keyboard reports it: a key with a character code, a key
// without one (reported by its scan code), or Ctrl-Break. KeySource is the machine's
// side of the keyboard: it delivers keystrokes in the order typed.

#include <chrono>
#include <cstdint>
#include <optional>

#include "console/scan_codes.h"  // the codes an Extended keystroke carries, by name

namespace quendravil::console {

struct Keystroke {
  enum class Kind : std::uint8_t { Character, Extended, CtrlBreak };

  Kind kind = Kind::Character;
  std::uint8_t code = 0;  // the character code, or the scan code of an Extended key

  static constexpr Keystroke Character(std::uint8_t character_code) { return {Kind::Character, character_code}; }
  static constexpr Keystroke Extended(std::uint8_t scan_code) { return {Kind::Extended, scan_code}; }
  static constexpr Keystroke CtrlBreak() { return {Kind::CtrlBreak, 0}; }

  friend constexpr bool operator==(const Keystroke&, const Keystroke&) = default;
};

class KeySource {
 public:
  virtual ~KeySource() = default;

  // False when standard input is redirected: then the keys are the bytes of a stream.
  virtual bool IsConsole() const = 0;

  // Console: the next keystroke that has arrived, without waiting; nullopt when none.
  virtual std::optional<Keystroke> TakeKeystroke() = 0;

  // Console: idles until input arrives or `timeout` passes (kUntilWoken: until
  // input arrives or the machine's waits are woken, if the source watches them).
  virtual void AwaitInput(std::chrono::milliseconds timeout) = 0;

  // Stream: the next byte, waiting for it if the stream is slow; nullopt once the
  // stream is exhausted. A Ctrl-Break requested from outside comes as CtrlBreak.
  virtual std::optional<Keystroke> ReadStreamByte() = 0;
};

}  // namespace quendravil::console
