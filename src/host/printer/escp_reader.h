#pragma once
// Reads a printer stream byte by byte as an ESC/P printer does (escp_codes.h): each
// byte is either laid out (a glyph, or a control the layout moves the head by: CR,
// LF, FF, TAB, BS), or part of a code, which is consumed whole. A code's bytes may
// come in separate pieces of the stream.
//
// A control byte right after ESC (other than SI, SO and EM, which have ESC forms)
// ends the ESC and is itself read: a line's CR LF after a stray ESC still ends the
// line. An ESC before anything else follows (the end of a listed file, Reset) is
// dropped.

#include <array>
#include <cstdint>

#include "host/printer/escp_codes.h"

namespace quendravil::host {

struct EscpEvent {
  enum class Kind : std::uint8_t {
    Nothing,  // the byte belongs to a code not yet complete, or to one that changes nothing
    Byte,     // the byte is laid out
    Command,  // a code that changes the page is complete
    Blank,    // a bit image is complete: the head moves on over the space it takes
  };
  Kind kind = Kind::Nothing;
  std::uint8_t byte = 0;                       // Byte
  EscpCommand command = EscpCommand::Ignored;  // Command
  std::uint8_t parameter = 0;                  // Command: its one parameter, where it has one
  int dots = 0;                                // Blank: the image's width in dots
  int dots_per_inch = 0;                       // Blank: at this density
  bool operator==(const EscpEvent&) const = default;
};

class EscpReader {
 public:
  EscpEvent Take(std::uint8_t byte);
  // A new stream (a listed file): a code cut short is forgotten.
  void Reset() { state_ = State::Text; }
  bool InCode() const { return state_ != State::Text; }

 private:
  enum class State : std::uint8_t {
    Text,
    Escape,      // ESC seen
    Parameters,  // a fixed code's parameters
    List,        // a list's values
    ImageMode,   // ESC *: m
    ImageSize,   // n1 n2 (and c nL nH for ESC ( ..., the c taken first)
    SizedCode,   // ESC (: the c
    Data,        // data bytes to skip
  };

  EscpEvent Complete();

  State state_ = State::Text;
  const EscpCode* code_ = nullptr;
  int wanted_ = 0;  // bytes still wanted in this state
  std::array<std::uint8_t, 3> parameters_{};
  int taken_ = 0;
  int last_value_ = 0;
  int dots_per_inch_ = 0;
  int bytes_per_column_ = 1;
  long data_left_ = 0;
  int columns_ = 0;
};

}  // namespace quendravil::host
