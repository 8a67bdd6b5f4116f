#pragma once
// What LPT1 could be on this machine, for a user choosing a value: the printer
// devices there, the CUPS destinations (the default marked), and the driverless
// printers announced on the network with the address libcups resolved for each;
// each with the document it would get, and the value an unset LPT1 would print on.
// Asked without a terminal or a wait point: nothing is printed, nothing is kept.

#include <chrono>
#include <string>
#include <vector>

#include "host/printer/dnssd_search.h"

namespace quendravil::host {

struct PrinterEntry {
  enum class Kind { Device, CupsDestination, Announced };
  Kind kind = Kind::Device;
  std::string value;                   // as LPT1 takes it: "/dev/usb/lp0", "cups:office", "dnssd:Front Desk"
  std::string format;                  // "bytes", "PDF", "PWG raster", "UTF-8 text"; empty: none it takes
  std::string note;                    // a fact the choice needs: "not writable by you", why no format
  bool is_default = false;             // CUPS's default destination
  std::vector<std::string> addresses;  // announced: its ipps:// and ipp:// addresses as resolved
};

struct PrinterList {
  std::vector<PrinterEntry> entries;
  // The value an unset LPT1 prints on; empty: none, and `unset_none` says why.
  std::string unset_uses;
  std::string unset_none;
};

// `devices`: the printer devices LPT1 unset looks for, in order.
PrinterList ListPrinters(const std::vector<std::string>& devices, std::chrono::milliseconds budget = kDnssdBudget);

}  // namespace quendravil::host
