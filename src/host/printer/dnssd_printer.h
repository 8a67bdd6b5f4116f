#pragma once
// LPT1 as a driverless printer that DNS-SD announces on the network (IPP Everywhere,
// AirPrint), with no queue, no cupsd and no setting but its name:
//
//   dnssd        the one printer announced
//   dnssd:NAME   the printer announced as NAME (its service name, case-blind)
//
// The search (dnssd_search.h) is made at the first line, as every printer is opened
// then; the printer found is printed to as an ipp:// printer is (ipp_printer.h), one
// job per listed file. With several announced and none named, nothing is printed:
// any machine on a network can announce a printer, and a document goes only to one
// the user named (68, the line after the end naming each as dnssd:NAME). None
// announced, or no avahi-daemon to ask, is no printer (68) too.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "console/line_printer.h"
#include "console/wait_point.h"
#include "host/printer/dnssd_search.h"
#include "host/printer/ipp_printer.h"
#include "host/printer/printer_io.h"

namespace quendravil::host {

class DnssdPrinter final : public console::PrinterPort {
 public:
  struct Options {
    // Where the run is, for the printer's jobs (ipp_printer.h).
    std::function<PrintPlace()> print_place;
    // The owner's report of a failure at the final close, given as "LPT1
    // dnssd:NAME: what".
    CloseReport report_at_close;
    console::WaitPoint* waits = nullptr;
    std::chrono::milliseconds budget = kDnssdBudget;
    // How the value is named in a refusal: "dnssd", "dnssd:NAME"; empty: so.
    std::string shown_as;
  };

  // `name`: the printer's service name; empty for the one announced.
  DnssdPrinter(std::string name, Options options);

  void Open() override;
  void Write(std::span<const std::uint8_t> bytes) override;
  void Close() noexcept override;

  // After an Open that found no printer to choose: why, in words that go after the
  // port's name ("no driverless printer announced on the network within 2 s").
  const std::string& Unchosen() const { return unchosen_; }
  // Whether Unchosen is for several printers, of which none was named.
  bool SeveralAnnounced() const { return several_; }

 private:
  std::string name_;
  Options options_;
  std::string unchosen_;
  bool several_ = false;
  std::unique_ptr<IppPrinter> port_;
};

// "dnssd:Front Desk": the value that names an announced printer.
std::string DnssdValue(const std::string& service_name);

// The hint after a search that found nothing: how to find and give a printer's
// address instead.
inline constexpr std::string_view kIppfindHint =
    "ippfind lists the printers on the network; give one's address with --lpt1 URI or QUENDRAVIL_LPT1=URI";

}  // namespace quendravil::host
