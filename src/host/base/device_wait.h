#pragma once
// One step of a wait on a device in poll(): the device's descriptors and the wait
// point's wake together, for as long as the wait point lets a device sleep, so that
// a device that holds the program costs no wakeup until it is ready, the screen has
// a frame or a blink due, or a signal asks for something.

#include <poll.h>

#include <span>

#include "console/wait_point.h"

namespace quendravil::host {

// Polls `device` (at most three descriptors) beside the wake of `waits` (null: a
// device alone, which steps at kWaitStepMs). Returns what poll returned, counting the
// wake; the device's revents are set.
int PollDeviceStep(std::span<pollfd> device, console::WaitPoint* waits);

}  // namespace quendravil::host
