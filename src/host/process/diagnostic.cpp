#include "host/process/diagnostic.h"

#include <string>

#include "host/base/descriptors.h"
#include "host/process/uri_password.h"

namespace quendravil::host {
namespace {

// Plain attributes, and the rest of the screen cleared from the cursor on: the rows
// the lines take hold nothing of before.
constexpr std::string_view kPlainFromHere = "\x1b[0m\x1b[J";
// Each line from column 1 of a row cleared in plain attributes, whatever the
// terminal's own settings make of a line feed.
constexpr std::string_view kLineStart = "\r\x1b[0m\x1b[K";

}  // namespace

std::string ShownSafely(std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (const char byte : WithoutPasswords(text)) {
    const auto code = static_cast<unsigned char>(byte);
    if (code >= 0x20 && code != 0x7F) {
      shown += byte;
      continue;
    }
    shown += "\\x";
    shown += kHex[code >> 4];
    shown += kHex[code & 0xF];
  }
  return shown;
}

void LinesAfterTheEnd::Write(std::string_view what_and_why) noexcept {
  std::string line;
  try {
    const std::string shown = ShownSafely(what_and_why);
    line.reserve(shown.size() + 40);
    if (screen_ && !placed_) {
      // Onto the last row that shows anything, then a line feed below it: one row
      // further down, or the whole terminal scrolled up where that row is its last.
      line += "\x1b[";
      if (screen_->last_row_shown > 0) {
        line += std::to_string(screen_->last_row_shown);
        line += "H\n";
      } else {
        line += 'H';
      }
      line += kPlainFromHere;
    }
    if (screen_) line += kLineStart;
    line += "quendravil: ";
    line += shown;
    line += '\n';
  } catch (...) {
    return;
  }
  placed_ = true;
  // Nowhere to say it when this fails; the exit status still tells.
  WriteFully(fd_, line.data(), line.size());
}

}  // namespace quendravil::host
