#pragma once
// A printer's address may carry a user and a password (ipp://ann:secret@printer/...).
// Whatever the program writes for a person to read (the line after the end, a usage
// line) goes through here first, so that the password never reaches a terminal, a
// log or a script's captured output: the user stays, the password reads "***".

#include <string>
#include <string_view>

namespace quendravil::host {

// `text` with the password of every ipp://, ipps:// and socket:// address in it
// (the userinfo after its first ':', up to the '@' that ends it) written as "***".
// The scheme is matched without regard to case, as URI schemes are.
std::string WithoutPasswords(std::string_view text);

}  // namespace quendravil::host
