#pragma once
// --list-printers: what LPT1 could be here, one printer a line on standard output,
// and the value an unset LPT1 would print on, answered before the terminal or the
// signals are touched.
//
//   /dev/usb/lp0      bytes       a printer device
//   cups:office       PDF         a CUPS destination, the default
//   dnssd:Front Desk  PDF         a driverless printer on the network, at ipps://...
//   LPT1 unset: cups:office

#include <string>
#include <vector>

#include "host/printer/printer_list.h"

namespace quendravil::host {

// The lines written, control bytes (a name from the network) as \xNN and a
// password in an address as "***".
std::string PrinterListText(const PrinterList& list);

// Writes the list; the exit status: 0, or 1 when there is no printer at all (or the
// list could not be written).
int AnswerListPrinters();

}  // namespace quendravil::host
