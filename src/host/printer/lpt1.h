#pragma once
// Which printer LPT1 is, from the value of QUENDRAVIL_LPT1 (the host's redirection of
// the port, as DOS had its own):
//
//   unset          the first printer device that exists and that this user may
//                  write to (/dev/usb/lp0, /dev/lp0), else the default CUPS
//                  destination, else (no cupsd, or no default) the one driverless
//                  printer announced on the network, as dnssd finds it (several:
//                  none, each named), else no printer
//   none           no printer
//   cups           the default CUPS destination
//   cups:QUEUE     the CUPS queue QUEUE (QUEUE/INSTANCE for an instance): a raw
//                  queue gets the bytes, a queue with a driver the pages as a PDF
//   cups#raw, cups:QUEUE#raw, cups#text, cups:QUEUE#text
//                  the same queue told what it gets: the bytes, or UTF-8 text
//   |COMMAND       the standard input of /bin/sh -c COMMAND, watched (pipe_printer.h)
//   pdf:FILE       the file FILE, made a PDF of the pages as a line printer prints them
//   socket://HOST[:PORT]  a raw network printer (AppSocket), port 9100 by default
//   ipp://HOST[:PORT]/PATH, ipps://...  a network printer that speaks IPP, with no
//                  local queue (ipp_printer.h), port 631 by default
//   dnssd, dnssd:NAME  the one driverless printer DNS-SD announces, or the one
//                  announced as NAME (dnssd_printer.h)
//   anything else  a path: a character device, a FIFO, or a regular file that is
//                  appended to (created if missing, except below /dev)
//
// Nothing is opened, started or asked of a server before the first line is printed;
// the choice for an unset value is made then too. "No printer" gives 68 "Device
// unavailable" at that first line, as a PC without a port did.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/line_printer.h"
#include "console/wait_point.h"
#include "host/base/input_guard.h"
#include "host/printer/device_printer.h"
#include "host/printer/print_place.h"

namespace quendravil::host {

struct Lpt1Options {
  // Where the print run is: a job's name, asked for when each job starts (its first
  // byte), a document's title and bookmarks, the run's last form feed. The names are
  // known only after the selection screen, and each file's job starts later. None: a
  // run of no names ("QUENDRAVIL").
  std::function<PrintPlace()> print_place;
  // Every printer's waits; none in a test that builds a port alone.
  console::WaitPoint* waits = nullptr;
  // The printer devices looked for when the variable is unset, in order.
  std::vector<std::string> printer_devices = {"/dev/usb/lp0", "/dev/lp0"};
  // Told of a printer failure at the final close, which the screen can no longer
  // show, as one line naming the port: "LPT1 |lpr -P q: the command ended with
  // status 127: sh: 1: lpr: not found".
  CloseReport report_at_close;
  // The run's inputs, which a printer on a path (a file, a FIFO, pdf:FILE) never is;
  // none in a test that builds a port alone.
  InputGuard* inputs = nullptr;
  // The value came from --lpt1, not from the variable: a hint at the setting says so.
  bool set_by_option = false;
};

// `value` is the variable's value, nullptr when it is unset.
std::unique_ptr<console::PrinterPort> MakeLpt1(const char* value, Lpt1Options options);

}  // namespace quendravil::host
