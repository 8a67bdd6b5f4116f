#pragma once
// A TCP connection to a printer on the network, made while the machine goes on: the
// wait for the printer's answer paints the screen and lets a termination through.
// Every address a name has is tried, under one deadline, as for one printer:
//
//   the name does not resolve, nothing listens (refused)   68
//   no answer within the timeout                           24

#include <chrono>
#include <string>

#include "host/printer/device_printer.h"

namespace quendravil::host {

// The connected socket (non-blocking, close-on-exec, TCP_NODELAY); throws a
// DeviceError naming the host and port and the system's reason.
int ConnectToPrinter(const std::string& host, const std::string& port, const PrinterWaits& waits,
                     std::chrono::milliseconds timeout);

}  // namespace quendravil::host
