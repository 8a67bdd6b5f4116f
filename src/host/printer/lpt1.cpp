// The choice of LPT1's port, and the two ports that are only a choice: no printer,
// and the unset variable's search made at the first line (devices, CUPS's default,
// the network's one announced printer).

#include "host/printer/lpt1.h"

#include <unistd.h>

#include <optional>
#include <string_view>
#include <utility>

#include "host/printer/cups_printer.h"
#include "host/printer/dnssd_printer.h"
#include "host/printer/document_format.h"
#include "host/printer/ipp_printer.h"
#include "host/printer/pdf_printer.h"
#include "host/printer/pipe_printer.h"
#include "host/printer/socket_printer.h"

namespace quendravil::host {
namespace {

// No printer: "none", or a value that names none.
class NoPrinter final : public console::PrinterPort {
 public:
  explicit NoPrinter(std::string why = "LPT1 is set to none: there is no printer") : why_(std::move(why)) {}
  void Open() override { throw Refusal(); }
  void Write(std::span<const std::uint8_t>) override { throw Refusal(); }
  void Close() noexcept override {}

 private:
  console::DeviceError Refusal() const { return {console::error::kDeviceUnavailable, why_}; }

  std::string why_;
};

// The document a CUPS value asks for after its "#"; none when it asks for none, and
// a failure for a word that is no kind.
struct CupsKind {
  std::optional<DocumentKind> kind;
  bool known = true;
};

CupsKind KindAfterHash(std::string_view word) {
  if (word == "raw") return {DocumentKind::Bytes, true};
  if (word == "text") return {DocumentKind::Utf8Text, true};
  return {std::nullopt, false};
}

// The owner's report, with the port named the way the user named it.
CloseReport NamedReport(const Lpt1Options& options, std::string port) {
  if (!options.report_at_close) return {};
  return [report = options.report_at_close, port = std::move(port)](std::string what) {
    report("LPT1 " + port + ": " + what);
  };
}

CupsPrinter::Options CupsOptions(const Lpt1Options& options, std::string port,
                                 std::optional<DocumentKind> kind = std::nullopt) {
  CupsPrinter::Options cups;
  cups.kind = kind;
  cups.print_place = options.print_place;
  cups.report_at_close = NamedReport(options, std::move(port));
  cups.waits = options.waits;
  return cups;
}

// Where the value was set from --lpt1, a hint at the setting names the option: the
// variable may well be unset, and setting it would change nothing.
class SetByOption final : public console::PrinterPort {
 public:
  explicit SetByOption(std::unique_ptr<console::PrinterPort> port) : port_(std::move(port)) {}
  void Open() override {
    try {
      port_->Open();
    } catch (console::DeviceError& failure) {
      Rehint(failure);
      throw;
    }
  }
  void Write(std::span<const std::uint8_t> bytes) override {
    try {
      port_->Write(bytes);
    } catch (console::DeviceError& failure) {
      Rehint(failure);
      throw;
    }
  }
  void Close() noexcept override { port_->Close(); }

 private:
  static void Rehint(console::DeviceError& failure) {
    if (const auto at = failure.cause.find(kNoPrinterHint); at != std::string::npos) {
      failure.cause.replace(at, kNoPrinterHint.size(), kNoPrinterHintForOption);
    }
  }
  std::unique_ptr<console::PrinterPort> port_;
};

// A CUPS destination as set: a refusal names the value, the destination, the server
// asked and CUPS's reason; one not found at all says how to choose a printer.
class NamedCupsPrinter final : public console::PrinterPort {
 public:
  NamedCupsPrinter(std::string value, std::string destination, std::optional<DocumentKind> kind,
                   const Lpt1Options& options)
      : value_(std::move(value)),
        destination_(destination),
        port_(std::move(destination), CupsOptions(options, value_, kind)) {}

  void Open() override {
    try {
      port_.Open();
    } catch (const console::DeviceError& failure) {
      throw Named(failure, failure.number == console::error::kDeviceUnavailable);
    }
  }
  void Write(std::span<const std::uint8_t> bytes) override {
    try {
      port_.Write(bytes);
    } catch (const console::DeviceError& failure) {
      throw Named(failure, false);
    }
  }
  void Close() noexcept override { port_.Close(); }

 private:
  console::DeviceError Named(const console::DeviceError& failure, bool not_found) const {
    // Asked first: every later call to libcups sets it anew.
    const bool no_such_destination = not_found && !destination_.empty() && CupsFoundNoSuchDestination();
    std::string reason;
    // A condition of the queue comes without words: the queue's own state says it.
    if (failure.cause.empty() && failure.number != console::error::kDeviceUnavailable) {
      reason = QueueStateText(destination_);
    }
    if (reason.empty()) reason = CupsReason(failure);
    std::string text = "LPT1 " + value_ + ": " +
                       (destination_.empty() ? std::string("the default destination") : "destination " + destination_) +
                       " on " + CupsServerText() + ": " + reason;
    if (no_such_destination) {
      text += "; " + DestinationsThere() + "; " + std::string(kNoPrinterHint);
    } else if (not_found) {
      text += "; no printer found; " + std::string(kNoPrinterHint);
    }
    return {failure.number, std::move(text)};
  }

  std::string value_;
  std::string destination_;
  CupsPrinter port_;
};

DnssdPrinter::Options DnssdOptions(const Lpt1Options& options, std::string shown_as = {}) {
  DnssdPrinter::Options dnssd;
  dnssd.print_place = options.print_place;
  dnssd.report_at_close = options.report_at_close;
  dnssd.waits = options.waits;
  dnssd.shown_as = std::move(shown_as);
  return dnssd;
}

// An unset variable: a printer device if the machine has one, else CUPS's default,
// else the one driverless printer announced on the network.
class FirstPrinter final : public console::PrinterPort {
 public:
  explicit FirstPrinter(Lpt1Options options) : options_(std::move(options)) {}

  void Open() override {
    port_ = Choose();
    try {
      port_->Open();
    } catch (const console::DeviceError& failure) {
      port_.reset();
      // Only a CUPS with no default destination (or no cupsd) gives way to the
      // network: a default queue that is stopped or full stays the printer.
      if (!chose_cups_ || failure.number != console::error::kDeviceUnavailable) {
        if (!chose_cups_) throw;
        throw console::DeviceError{failure.number, NothingFound(CupsServerText() + ": " + CupsReason(failure))};
      }
      OpenAnnounced(CupsServerText() + ": " + CupsReason(failure));
    } catch (...) {
      port_.reset();
      throw;
    }
  }
  void Write(std::span<const std::uint8_t> bytes) override {
    if (!port_) throw console::DeviceError{console::error::kDeviceUnavailable, "LPT1 is not open"};
    port_->Write(bytes);
  }
  void Close() noexcept override {
    if (port_) port_->Close();
    port_.reset();
  }

 private:
  std::unique_ptr<console::PrinterPort> Choose() {
    chose_cups_ = false;
    // A device that this user may not write to (root:lp 0660 on most systems) is
    // passed over: CUPS, which may well print on it, comes next.
    for (const auto& device : options_.printer_devices) {
      if (::access(device.c_str(), W_OK) == 0) {
        return std::make_unique<DevicePrinter>(device, options_.waits);
      }
    }
    chose_cups_ = true;
    return std::make_unique<CupsPrinter>("", CupsOptions(options_, "cups"));
  }

  // The last step: the one printer the network announces, as "dnssd" would find it.
  void OpenAnnounced(const std::string& cups_cause) {
    auto announced = std::make_unique<DnssdPrinter>("", DnssdOptions(options_, "unset"));
    try {
      announced->Open();
    } catch (const console::DeviceError& failure) {
      if (announced->Unchosen().empty()) throw;  // found, and the printer refused
      const std::string text = NothingFound(cups_cause, announced->Unchosen(), announced->SeveralAnnounced());
      throw console::DeviceError{failure.number, text};
    }
    port_ = std::move(announced);
  }

  // The search found no device to write to, CUPS's default refused as well, and the
  // network announced no printer, or several.
  std::string NothingFound(const std::string& cups_cause, const std::string& network = {}, bool several = false) const {
    std::string text =
        std::string("LPT1 unset: ") + (several ? "no printer chosen" : "no printer found") + " (no device of";
    for (const auto& device : options_.printer_devices) text += " " + device;
    text += " may be written; CUPS's default destination on " + cups_cause;
    if (!network.empty()) text += "; " + network;
    text += "); ";
    if (several) return text + "choose one with --lpt1 \"dnssd:NAME\" or QUENDRAVIL_LPT1=\"dnssd:NAME\"";
    if (!network.empty()) text += std::string(kIppfindHint) + "; or ";
    return text + std::string(kNoPrinterHint);
  }

  bool chose_cups_ = false;
  Lpt1Options options_;
  std::unique_ptr<console::PrinterPort> port_;
};

}  // namespace

std::unique_ptr<console::PrinterPort> MakeLpt1(const char* value, Lpt1Options options) {
  if (value != nullptr && options.set_by_option) {
    options.set_by_option = false;
    return std::make_unique<SetByOption>(MakeLpt1(value, std::move(options)));
  }
  if (value == nullptr) return std::make_unique<FirstPrinter>(std::move(options));
  const std::string_view text = value;
  if (text == "none") return std::make_unique<NoPrinter>();
  if (text == "cups" || text.starts_with("cups#") || text.starts_with("cups:")) {
    // A CUPS name cannot hold "#": what follows one says what the queue gets.
    std::string_view destination = text.substr(text.starts_with("cups:") ? 5 : 4);
    CupsKind kind;
    if (const auto hash = destination.find('#'); hash != std::string_view::npos) {
      kind = KindAfterHash(destination.substr(hash + 1));
      destination = destination.substr(0, hash);
    }
    if (!kind.known) {
      return std::make_unique<NoPrinter>("LPT1 " + std::string(text) +
                                         ": after \"#\" comes \"raw\" (the bytes) or \"text\" (UTF-8 text)");
    }
    return std::make_unique<NamedCupsPrinter>(value, std::string(destination), kind.kind, options);
  }
  if (text == "dnssd" || text.starts_with("dnssd:")) {
    if (text == "dnssd:") {
      return std::make_unique<NoPrinter>(
          "LPT1 dnssd:: no printer's name after \"dnssd:\" (quendravil "
          "--list-printers shows the names announced)");
    }
    const std::string name(text.substr(text == "dnssd" ? 5 : 6));
    return std::make_unique<DnssdPrinter>(name, DnssdOptions(options));
  }
  if (text.starts_with("pdf:")) {
    return std::make_unique<PdfPrinter>(std::string(text.substr(4)), SystemPaperSize(),
                                        NamedReport(options, std::string(text)), options.inputs, options.print_place);
  }
  if (text.starts_with("ipp://") || text.starts_with("ipps://")) {
    IppPrinter::Options ipp;
    ipp.print_place = options.print_place;
    ipp.report_at_close = NamedReport(options, value);
    ipp.waits = options.waits;
    return std::make_unique<IppPrinter>(std::string(text), std::move(ipp));
  }
  if (text.starts_with("socket://")) {
    return std::make_unique<SocketPrinter>(std::string(text.substr(9)), options.waits, NamedReport(options, value));
  }
  if (text.starts_with('|')) {
    PipePrinter::Options pipe;
    pipe.waits = options.waits;
    pipe.report_at_close = NamedReport(options, value);
    return std::make_unique<PipePrinter>(std::string(text.substr(1)), std::move(pipe));
  }
  return std::make_unique<DevicePrinter>(std::string(text), options.waits, ReadDriverStatus, options.inputs);
}

}  // namespace quendravil::host
