// Each announced printer is connected to as a print would connect (cupsConnectDest),
// and asked what it takes; a printer that offers both services is resolved as each,
// so that both addresses are shown as they resolve here.

#include "host/printer/printer_list.h"

#include <glob.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "host/printer/cups_printer.h"
#include "host/printer/dnssd_printer.h"
#include "host/printer/document_format.h"
#include "host/printer/page_renderer.h"

namespace quendravil::host {
namespace {

// The limit goes to each wait separately, not to the listing as a whole: once to the queue
// enumeration and once to every connection attempt. An announced printer that also offers the
// plain service is given it twice.
constexpr std::chrono::milliseconds kAnswerTimeout{10000};

// The words end up in PrinterEntry::format. The switch has no default, so a compiler that checks
// switches can point at an enumerator added later; the last return covers a value outside the
// enumeration.
const char* KindName(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::Bytes:
      return "bytes";
    case DocumentKind::Pdf:
      return "PDF";
    case DocumentKind::PwgRaster:
      return "PWG raster";
    case DocumentKind::Utf8Text:
      return "UTF-8 text";
  }
  return "bytes";
}

// The printer devices: those the unset rule looks for first, then any other the
// system has.
std::vector<PrinterEntry> Devices(const std::vector<std::string>& looked_for) {
  std::vector<std::string> paths;
  for (const auto& device : looked_for) {
    // Existence is enough to be listed; a device that is there but cannot be written gets a note
    // further down instead of being left out.
    if (::access(device.c_str(), F_OK) == 0) paths.push_back(device);
  }
  // Each pattern wants a digit right after "lp", so /dev/usb/lp0 matches and /dev/lpx does not. A
  // pattern that matches nothing makes glob return an error, which simply adds no path.
  for (const char* pattern : {"/dev/usb/lp[0-9]*", "/dev/lp[0-9]*"}) {
    glob_t found{};
    if (::glob(pattern, 0, nullptr, &found) == 0) {
      for (std::size_t i = 0; i < found.gl_pathc; ++i) {
        const std::string path = found.gl_pathv[i];
        // The looked-for devices usually match a pattern too. This check keeps them listed once,
        // in the place the first loop gave them.
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
      }
    }
    ::globfree(&found);
  }
  std::vector<PrinterEntry> entries;
  for (const auto& path : paths) {
    PrinterEntry entry{PrinterEntry::Kind::Device, path, KindName(DocumentKind::Bytes), {}, false, {}};
    if (::access(path.c_str(), W_OK) != 0) entry.note = "not writable by you";
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The server's queues and the user's instances of them, not the printers libcups
// would find on the network as well (those come below).
int KeepDestination(void* context, unsigned flags, cups_dest_t* dest) {
  // Returning 1 tells cupsEnumDests to go on; 0 would stop the enumeration at this destination.
  if ((flags & CUPS_DEST_FLAGS_REMOVED) != 0) return 1;
  auto& entries = *static_cast<std::vector<PrinterEntry>*>(context);
  // A destination "office" becomes "cups:office", and its instance "draft" becomes
  // "cups:office/draft".
  std::string value = std::string("cups:") + dest->name;
  if (dest->instance != nullptr) value += std::string("/") + dest->instance;
  PrinterEntry entry{PrinterEntry::Kind::CupsDestination, value, {}, {}, dest->is_default != 0, {}};
  // SystemPaperSize is handed over as a function here, not called, unlike in AskFormat.
  entry.format = KindName(QueueFormat(CUPS_HTTP_DEFAULT, dest, SystemPaperSize).kind);
  entries.push_back(std::move(entry));
  return 1;
}

std::vector<PrinterEntry> CupsDestinations() {
  std::vector<PrinterEntry> entries;
  // The type 0 with the mask CUPS_PRINTER_DISCOVERED selects destinations whose discovered bit is
  // clear. KeepDestination gets `entries` through the untyped context pointer, so the two types
  // must stay in step.
  cupsEnumDests(CUPS_DEST_FLAGS_NONE, static_cast<int>(kAnswerTimeout.count()), nullptr, 0, CUPS_PRINTER_DISCOVERED,
                KeepDestination, &entries);
  return entries;
}

// What the printer at `http` takes, as the ipp:// printer would choose it.
void AskFormat(http_t* http, const std::string& uri, PrinterEntry& entry) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kDriverlessFormatAttributes)), nullptr, kDriverlessFormatAttributes);
  char resource[1024] = "/";
  char scheme[16], user[256], host[256];
  int port = 0;
  httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host, sizeof host, &port,
                  resource, sizeof resource);
  // cupsDoRequest frees the request whatever the outcome, so only the response is left to delete.
  ipp_t* response = cupsDoRequest(http, request, resource);
  // The successful statuses run up to IPP_STATUS_OK_EVENTS_COMPLETE. A printer that ignored some
  // requested attributes still answers within that range, and its answer is used.
  if (response == nullptr || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
    entry.note = std::string("it did not say what it takes: ") + cupsLastErrorString();
  } else {
    const DriverlessChoice choice = ChooseDriverlessFormat(response, SystemPaperSize());
    if (choice.format) {
      entry.format = KindName(choice.format->kind);
    } else {
      // The format stays empty here, which is how an entry says that the printer takes none of the
      // documents.
      entry.note = choice.refusal;
    }
  }
  ippDelete(response);
}

// The same printer's other service, "ipp://NAME._ipp._tcp.local/" beside
// "ipps://NAME._ipps._tcp.local/", resolved: empty when it offers none.
std::string PlainAddress(const AnnouncedPrinter& printer) {
  const cups_dest_t* dest = printer.dest.get();
  std::string uri = printer.device_uri;
  const auto type = uri.find("._ipps._tcp.");
  if (!uri.starts_with("ipps://") || type == std::string::npos) return {};
  uri.replace(type, 12, "._ipp._tcp.");
  uri.replace(0, 7, "ipp://");
  cups_dest_t* plain = nullptr;
  // The changes are made on a copy, so the search's own destination keeps its options. The copy
  // belongs to this function and is freed after the connection attempt.
  cupsCopyDest(const_cast<cups_dest_t*>(dest), 0, &plain);
  if (plain == nullptr) return {};
  // An address already resolved for the ipps service would be carried over by the copy; without it
  // the new device-uri has to be resolved itself.
  plain->num_options = cupsRemoveOption("resolved-device-uri", plain->num_options, &plain->options);
  plain->num_options = cupsAddOption("device-uri", uri.c_str(), plain->num_options, &plain->options);
  AnnouncedConnection connection = ConnectAnnounced(plain, nullptr, kAnswerTimeout);
  cupsFreeDests(1, plain);
  // A service that cannot be connected to is treated like one that is not offered. When it does
  // connect, only the address is wanted, so the connection is closed unused.
  if (connection.http == nullptr) return {};
  httpClose(connection.http);
  return connection.uri;
}

// Sorts the caller's search in place, by name without regard to case, then connects to the
// printers one after another. An unreachable printer keeps its entry, with the reason as its note,
// and so still counts in ListPrinters when it asks whether exactly one is announced.
std::vector<PrinterEntry> Announced(DnssdSearch& search) {
  std::sort(search.printers.begin(), search.printers.end(), [](const AnnouncedPrinter& a, const AnnouncedPrinter& b) {
    return ::strcasecmp(a.service_name.c_str(), b.service_name.c_str()) < 0;
  });
  std::vector<PrinterEntry> entries;
  for (auto& printer : search.printers) {
    PrinterEntry entry{PrinterEntry::Kind::Announced, DnssdValue(printer.service_name), {}, {}, false, {}};
    AnnouncedConnection connection = ConnectAnnounced(printer.dest.get(), nullptr, kAnswerTimeout);
    if (connection.http == nullptr) {
      entry.note = "it could not be reached: " + connection.failure;
    } else {
      entry.addresses.push_back(connection.uri);
      AskFormat(connection.http, connection.uri, entry);
      httpClose(connection.http);
      // The plain address is looked for only after the first connection worked, and comes second
      // in the list.
      if (std::string plain = PlainAddress(printer); !plain.empty()) entry.addresses.push_back(plain);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

// Builds the list in the order devices, queues, announced printers, and settles `unset_uses` along
// the way: the first source to offer a value wins, and later ones check that it is still empty.
PrinterList ListPrinters(const std::vector<std::string>& devices, std::chrono::milliseconds budget) {
  PrinterList list;
  list.entries = Devices(devices);
  for (const auto& device : devices) {
    // Only the devices passed in are candidates, and the first writable one is taken. A device
    // found by pattern alone is listed but never chosen here.
    if (list.unset_uses.empty() && ::access(device.c_str(), W_OK) == 0) list.unset_uses = device;
  }
  std::vector<PrinterEntry> queues = CupsDestinations();
  // The default is looked up before the queues are moved into the list, since a moved-from entry
  // may have lost its value.
  for (const auto& queue : queues) {
    if (list.unset_uses.empty() && queue.is_default) list.unset_uses = queue.value;
  }
  std::move(queues.begin(), queues.end(), std::back_inserter(list.entries));
  DnssdSearch search = SearchAnnouncedPrinters("", nullptr, budget);
  const bool daemon_missing = search.daemon_missing;
  std::vector<PrinterEntry> announced = Announced(search);
  // A single announced printer is chosen without a name; with two or more the choice is left to
  // the user, and the reason is given below.
  if (list.unset_uses.empty() && announced.size() == 1) list.unset_uses = announced.front().value;
  if (list.unset_uses.empty()) {
    if (announced.size() > 1) {
      list.unset_none = "several driverless printers are announced, and none is named";
    } else if (daemon_missing) {
      list.unset_none =
          "no printer device or CUPS default destination, and avahi-daemon is not running (or there is "
          "no D-Bus system bus) to look on the network";
    } else {
      list.unset_none = "no printer device, no CUPS default destination, no driverless printer announced";
    }
  }
  std::move(announced.begin(), announced.end(), std::back_inserter(list.entries));
  return list;
}

}  // namespace quendravil::host
