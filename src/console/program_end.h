#pragma once
// The two orderly ways out besides a RunTimeError. Like an error they unwind to main,
// which runs the one end sequence; nothing in between catches them.

namespace quendravil::console {

// EndProgram: the end without a key request (the farewell, the stop key, an
// exhausted redirected standard input at a poll).
struct EndOfProgram {};

// Ctrl-C or Ctrl-Break during line entry. The entry has already moved the cursor
// to the end of its text, where "*Break*" is written.
struct BreakRequest {};

[[noreturn]] inline void EndProgram() { throw EndOfProgram{}; }

}  // namespace quendravil::console
