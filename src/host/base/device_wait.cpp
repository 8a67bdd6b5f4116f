/*
 * Polls a copy of the caller's descriptors with the wake appended, then copies the device's
 * results back.
 */
#include "host/base/device_wait.h"

#include <array>
#include <cassert>

namespace quendravil::host {

int PollDeviceStep(std::span<pollfd> device, console::WaitPoint* waits) {
  assert(device.size() <= 3);
  const console::WaitPoint::DeviceSleep sleep =
      waits != nullptr ? waits->ForDevice() : console::WaitPoint::DeviceSleep{};
  std::array<pollfd, 4> fds{};
  std::size_t count = 0;
  for (const pollfd& fd : device) fds[count++] = fd;
  // The wake goes last, so that device[i] and fds[i] stay the same descriptor; its own revents are
  // not passed on.
  if (sleep.wake >= 0) fds[count++] = {sleep.wake, POLLIN, 0};
  const int timeout = sleep.longest == console::kUntilWoken ? -1 : static_cast<int>(sleep.longest.count());
  const int ready = ::poll(fds.data(), count, timeout);
  for (std::size_t i = 0; i < device.size(); ++i) device[i].revents = fds[i].revents;
  return ready;
}

}  // namespace quendravil::host
