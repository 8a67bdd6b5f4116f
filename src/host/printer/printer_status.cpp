// The status byte's bits as linux/lp.h names them. The bits are read independently,
// in the driver's own order of report (paper out, then off line, then error): a USB
// printer sends only bits 3 to 5, so busy and acknowledge (bits 7 and 6) are never
// looked at.

#include "host/printer/printer_status.h"

#include <errno.h>
#include <sys/ioctl.h>

#include "console/run_time_error.h"

namespace quendravil::host {
namespace {

constexpr unsigned long kGetStatus = 0x060b;  // LPGETSTATUS
constexpr std::uint8_t kPaperOut = 0x20;      // LP_POUTPA
constexpr std::uint8_t kSelected = 0x10;      // LP_PSELECD
constexpr std::uint8_t kNoError = 0x08;       // LP_PERRORP, active low

}  // namespace

std::optional<std::uint8_t> ReadDriverStatus(int fd) {
  int status = 0;
  int result;
  do {
    result = ::ioctl(fd, kGetStatus, &status);
  } while (result < 0 && errno == EINTR);
  // ENOTTY and EINVAL: no printer driver. A driver that cannot read the port (EIO
  // from a USB printer that does not answer) tells nothing either; the next write
  // reports what is wrong.
  if (result < 0) return std::nullopt;
  return static_cast<std::uint8_t>(status & 0xFF);
}

int ConditionFromStatus(std::uint8_t status) {
  if (status & kPaperOut) return console::error::kOutOfPaper;
  if (!(status & kSelected)) return console::error::kDeviceTimeout;
  if (!(status & kNoError)) return console::error::kDeviceFault;
  return 0;
}

}  // namespace quendravil::host
