#include "host/diagnostic.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace quendravil::host {

void WriteDiagnostic(std::string_view what_and_why) noexcept {
  std::string line;
  try {
    line.reserve(what_and_why.size() + 14);
    line += "quendravil: ";
    line += what_and_why;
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
