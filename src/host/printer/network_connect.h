#pragma once
// A TCP connection to a printer on the network, made while the machine goes on: the
// wait for the printer's answer is a wait like every other (console::Waiting): the
// screen is shown and a termination gets through.
// Every address a name has is tried, under one deadline, as for one printer:
//
//   the name does not resolve, nothing listens (refused)   68
//   no answer within the timeout                           24

#include <chrono>
#include <string>

#include "console/wait_point.h"

namespace quendravil::host {

// The connected socket (non-blocking, close-on-exec, TCP_NODELAY); throws a
// DeviceError naming the host and port and the system's reason.
int ConnectToPrinter(const std::string& host, const std::string& port, console::WaitPoint* waits,
                     std::chrono::milliseconds timeout);

// One wait step in milliseconds, as poll(2) takes it, or what is left of it before
// `deadline` (0 once it has passed).
int StepUntil(std::chrono::steady_clock::time_point deadline);

}  // namespace quendravil::host
