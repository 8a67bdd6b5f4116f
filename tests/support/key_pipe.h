#pragma once
// For the tests of the host's key sources: a pipe whose write end the test types
// into and whose read end a key source reads, and keystrokes shown by kind and code
// in failure messages.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "console/keystroke.h"

namespace quendravil::testing {

// Writes all of `bytes`; a failed write fails the test.
inline void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    ASSERT_GT(written, 0);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

class KeyPipe {
 public:
  KeyPipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    read_fd = fds[0];
    write_fd = fds[1];
  }
  ~KeyPipe() {
    close(read_fd);
    CloseWriteEnd();
  }
  KeyPipe(const KeyPipe&) = delete;
  KeyPipe& operator=(const KeyPipe&) = delete;
  void CloseWriteEnd() {
    if (write_fd >= 0) close(write_fd);
    write_fd = -1;
  }
  int read_fd = -1;
  int write_fd = -1;
};

inline std::string Describe(const console::Keystroke& key) {
  switch (key.kind) {
    case console::Keystroke::Kind::Character:
      return "char " + std::to_string(key.code);
    case console::Keystroke::Kind::Extended:
      return "scan " + std::to_string(key.code);
    case console::Keystroke::Kind::CtrlBreak:
      return "Ctrl-Break";
  }
  return "?";
}

}  // namespace quendravil::testing

namespace quendravil::console {
inline void PrintTo(const Keystroke& key, std::ostream* out) { *out << testing::Describe(key); }
}  // namespace quendravil::console
