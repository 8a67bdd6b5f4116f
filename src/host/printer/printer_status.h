#pragma once
// What a printer driver says about its printer. The parallel and the USB printer
// drivers answer LPGETSTATUS with the printer's status byte (paper out, selected,
// no error); other character devices (a tty, /dev/null, /dev/full) answer ENOTTY,
// and then there is nothing to check. The byte is read through a seam so that the
// table can be tried without a printer.

#include <cstdint>
#include <functional>
#include <optional>

namespace quendravil::host {

// The status byte of the printer behind an open device, or nullopt when the
// device reports none.
using StatusReader = std::function<std::optional<std::uint8_t>(int fd)>;

// The real driver: ioctl LPGETSTATUS.
std::optional<std::uint8_t> ReadDriverStatus(int fd);

// The error number for a status byte: 27 paper out, 24 not selected (off line),
// 25 an error; 0 when the printer is ready.
int ConditionFromStatus(std::uint8_t status);

}  // namespace quendravil::host
