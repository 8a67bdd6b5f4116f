#pragma once
// What the terminal itself can do, as its terminfo entry says. The painter speaks a
// fixed VT100/ECMA-48 subset that every emulator has; the two things beyond it are
// taken only where the entry vouches for them, because a terminal that lacks them
// shows the sequences as garbage or misreads them:
// - the cursor's shape (DECSCUSR): the entry has `Ss`. GNU screen's entries lack it,
//   and screen passes the sequence on to whatever terminal it runs in, changing the
//   cursor of every window there.
// - 24-bit colour: the entry has `RGB` (ncurses' direct-colour entries, as a flag, a
//   number or a string) or `Tc` (tmux's flag). COLORTERM says the same from outside
//   the entry; palette.h weighs the two.
// A TERM that is empty or has no entry vouches for nothing.

#include <string>
#include <string_view>

namespace quendravil::host {

struct TerminalAbilities {
  bool cursor_shape = false;   // DECSCUSR is understood
  bool direct_colour = false;  // SGR 38;2 / 48;2 is understood
  friend constexpr bool operator==(const TerminalAbilities&, const TerminalAbilities&) = default;
};

// The abilities that the terminfo entry of `term` gives, found where terminfo is
// looked up (TERMINFO, ~/.terminfo, TERMINFO_DIRS, the system's directories).
TerminalAbilities LookUpTerminalAbilities(std::string_view term);

}  // namespace quendravil::host
