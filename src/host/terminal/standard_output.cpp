#include "host/terminal/standard_output.h"

#include "host/base/descriptors.h"

namespace quendravil::host {

void StandardOutput::Write(const char* bytes, std::size_t count) {
  // A reader that went away (EPIPE) or a full disk: the text has nowhere to go, and
  // the program goes on as a PC did with output to a full device.
  (void)WriteFully(fd_, bytes, count);
}

}  // namespace quendravil::host
