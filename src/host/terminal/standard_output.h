#pragma once
// Standard output when it is redirected away from the terminal: the screen's text
// goes there byte for byte.

#include "console/display.h"

namespace quendravil::host {

class StandardOutput final : public console::TextOutput {
 public:
  explicit StandardOutput(int fd = 1) : fd_(fd) {}
  void Write(const char* bytes, std::size_t count) override;

 private:
  int fd_;
};

}  // namespace quendravil::host
