/*
 * Turns a DNS-SD search into a single IPP printer and prints through it. Open searches, insists on
 * exactly one match and builds the IppPrinter that does the work; Write and Close forward to it.
 * The port pointer doubles as the open state: it is set only while a printer is open, so a Write
 * before Open or after Close is refused.
 */
#include "host/printer/dnssd_printer.h"

#include <strings.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace quendravil::host {
namespace {

// Rounds to the nearest tenth and drops a zero tenth: 2000 ms gives 20 tenths, "2 s"; 1250 ms
// gives 13, "1.3 s".
std::string Seconds(std::chrono::milliseconds budget) {
  const auto tenths = (budget.count() + 50) / 100;
  return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") + " s";
}

// Why a search that found none to print on found none.
std::string NoneFound(const DnssdSearch& search, const std::string& name, std::chrono::milliseconds budget) {
  // Tested first, since the texts below claim a search that lasted the whole budget.
  if (search.daemon_missing) {
    return "no driverless printer can be looked for: avahi-daemon is not running, or there is no D-Bus system bus";
  }
  if (!name.empty()) {
    return "no driverless printer announced as \"" + name + "\" on the network within " + Seconds(budget) +
           " (quendravil --list-printers shows those announced)";
  }
  return "no driverless printer announced on the network within " + Seconds(budget);
}

// Sorts the caller's vector in place, ignoring case, so the list doesn't depend on the order in
// which printers were found.
std::string SeveralFound(std::vector<AnnouncedPrinter>& printers) {
  std::sort(printers.begin(), printers.end(), [](const AnnouncedPrinter& a, const AnnouncedPrinter& b) {
    return ::strcasecmp(a.service_name.c_str(), b.service_name.c_str()) < 0;
  });
  std::string text = std::to_string(printers.size()) +
                     " driverless printers are announced on the network, and a document goes only to the one named: ";
  for (std::size_t i = 0; i < printers.size(); ++i) {
    if (i > 0) text += ", ";
    text += DnssdValue(printers[i].service_name);
  }
  return text;
}

}  // namespace

std::string DnssdValue(const std::string& service_name) { return "dnssd:" + service_name; }

DnssdPrinter::DnssdPrinter(std::string name, Options options) : name_(std::move(name)), options_(std::move(options)) {
  // Reads the member, as the parameter has been moved from.
  if (options_.shown_as.empty()) options_.shown_as = name_.empty() ? "dnssd" : DnssdValue(name_);
}

void DnssdPrinter::Open() {
  // A repeated Open must not leave the previous search's reason standing.
  unchosen_.clear();
  several_ = false;
  DnssdSearch search = SearchAnnouncedPrinters(name_, options_.waits, options_.budget);
  if (search.printers.size() != 1) {
    several_ = search.printers.size() > 1;
    unchosen_ = several_ ? SeveralFound(search.printers) : NoneFound(search, name_, options_.budget);
    const std::string hint = several_ ? "choose one with --lpt1 \"dnssd:NAME\" or QUENDRAVIL_LPT1=\"dnssd:NAME\""
                                      : std::string(kIppfindHint);
    throw console::DeviceError{console::error::kDeviceUnavailable,
                               "LPT1 " + options_.shown_as + ": " + unchosen_ + "; " + hint};
  }
  AnnouncedPrinter& printer = search.printers.front();
  const std::string value = DnssdValue(printer.service_name);
  IppPrinter::Options ipp;
  ipp.print_place = options_.print_place;
  if (options_.report_at_close) {
    // Captures copies, so the report doesn't depend on this object or on Open's locals.
    ipp.report_at_close = [report = options_.report_at_close, value](std::string what) {
      report("LPT1 " + value + ": " + what);
    };
  }
  ipp.waits = options_.waits;
  // Ownership leaves the search result, which dies when Open returns.
  ipp.announced = std::shared_ptr<cups_dest_t>(printer.dest.release(), DestDeleter());
  ipp.shown_as = value;
  port_ = std::make_unique<IppPrinter>(printer.device_uri, std::move(ipp));
  try {
    port_->Open();
  } catch (...) {
    // Without this, a later Write would reach a port that failed to open.
    port_.reset();
    throw;
  }
}

void DnssdPrinter::Write(std::span<const std::uint8_t> bytes) {
  if (!port_)
    throw console::DeviceError{console::error::kDeviceUnavailable, "LPT1 " + options_.shown_as + " is not open"};
  port_->Write(bytes);
}

void DnssdPrinter::Close() noexcept {
  if (port_) port_->Close();
  port_.reset();
}

}  // namespace quendravil::host
