#include "host/diagnostic.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/uri_password.h"

namespace quendravil::host {

void WriteDiagnostic(std::string_view what_and_why) noexcept {
  std::string line;
  try {
    const std::string shown = WithoutPasswords(what_and_why);
    line.reserve(shown.size() + 14);
    line += "quendravil: ";
    // Names come from files and directories: a control byte among them is shown, as
    // \xNN, never sent, so that no name can move the cursor or clear the last screen.
    for (const char byte : shown) {
      const auto code = static_cast<unsigned char>(byte);
      if (code >= 0x20 && code != 0x7F) {
        line += byte;
        continue;
      }
      constexpr char kHex[] = "0123456789ABCDEF";
      line += "\\x";
      line += kHex[code >> 4];
      line += kHex[code & 0xF];
    }
    line += '\n';
  } catch (...) {
    return;
  }
  const char* bytes = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, bytes, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nowhere to say it; the exit status still tells
    bytes += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace quendravil::host
