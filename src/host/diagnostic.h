#pragma once
// The one line the program writes to standard error after the end, once the terminal
// has been given back: what failed, in the host's words, below the last screen's text,
// which stays as it was. The screen's own report never changes; this line is where a
// user learns which file or printer it was and why.

#include <string_view>

namespace quendravil::host {

// Writes "quendravil: <what_and_why>" and a line end to standard error; control
// bytes in the text are written as \xNN, a printer address's password as "***".
void WriteDiagnostic(std::string_view what_and_why) noexcept;

}  // namespace quendravil::host
