#pragma once
// The driverless printers DNS-SD announces on the network (_ipp._tcp and _ipps._tcp),
// found through libcups, which browses avahi-daemon over the system D-Bus: no cupsd,
// no queue and no root needed. libcups gives one destination per printer, its
// device URI the secure service where the printer offers both, and resolves a
// service on the loopback to "localhost" (an announced NAME.local need not resolve
// through getaddrinfo without nss-mdns, so the destination is connected to through
// libcups, never by its host name).
//
// The search is a wait of the program's: libcups browses on a thread of its own while
// the screen is kept alive, and a termination ends the search at once.

#include <cups/cups.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "console/wait_point.h"

namespace quendravil::host {

// How long a search looks: libcups's own browse ends about 1 s after the last
// printer answered (measured: 1.1 s with nothing announced).
inline constexpr std::chrono::milliseconds kDnssdBudget{2000};

struct DestDeleter {
  void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
using OwnedDest = std::unique_ptr<cups_dest_t, DestDeleter>;

struct AnnouncedPrinter {
  std::string service_name;  // as announced: "Office Printer", what dnssd:NAME names
  std::string device_uri;    // "ipps://Office%20Printer._ipps._tcp.local/"
  OwnedDest dest;            // for cupsConnectDest(..., CUPS_DEST_FLAGS_DEVICE, ...)
};

struct DnssdSearch {
  std::vector<AnnouncedPrinter> printers;  // in the order they answered
  // No D-Bus or no avahi-daemon: libcups gave up before browsing.
  bool daemon_missing = false;
};

// The printers announced within `budget`; with `name` (case-blind) only the one of
// that service name, and the search ends as soon as it answers. Throws what the
// wait point throws to end the program.
DnssdSearch SearchAnnouncedPrinters(const std::string& name, console::WaitPoint* waits,
                                    std::chrono::milliseconds budget = kDnssdBudget);

// A connection to an announced printer itself, its service resolved by libcups
// (cupsConnectDest with CUPS_DEST_FLAGS_DEVICE) beside the program's wait, as the
// search is.
struct AnnouncedConnection {
  http_t* http = nullptr;  // the caller's to close; nullptr when none was made
  std::string uri;         // the address libcups resolved: "ipps://localhost:8631/ipp/print"
  std::string failure;     // libcups's words when there is no connection
};

// Throws what the wait point throws to end the program.
AnnouncedConnection ConnectAnnounced(cups_dest_t* dest, console::WaitPoint* waits, std::chrono::milliseconds timeout);

// "Office Printer" from "ipps://Office%20Printer._ipps._tcp.local/"; empty when the
// URI is not a DNS-SD service's.
std::string ServiceNameOf(const std::string& device_uri);

}  // namespace quendravil::host
