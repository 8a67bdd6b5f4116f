#include "host/printer/dnssd_search.h"

#include <strings.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace quendravil::host {
namespace {

// libcups answers quickly when it cannot browse at all: measured at once with no
// avahi-daemon or no D-Bus, against about 1.1 s of browsing when both are there and
// nothing is announced.
constexpr std::chrono::milliseconds kNoBrowse{250};

struct Browse {
  std::string name;
  std::mutex lock;
  std::condition_variable ended_cv;
  bool ended = false;
  std::vector<AnnouncedPrinter> printers;
};

bool SameName(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }

// Called by libcups on its browse thread for each printer that comes or goes; 0
// ends the browse.
int Found(void* context, unsigned flags, cups_dest_t* dest) {
  auto& browse = *static_cast<Browse*>(context);
  const char* uri = cupsGetOption("device-uri", dest->num_options, dest->options);
  const std::string service = ServiceNameOf(uri != nullptr ? uri : "");
  if (service.empty()) return 1;
  std::lock_guard hold(browse.lock);
  auto& printers = browse.printers;
  std::erase_if(printers, [&](const AnnouncedPrinter& each) { return each.service_name == service; });
  if ((flags & CUPS_DEST_FLAGS_REMOVED) != 0) return 1;
  cups_dest_t* copy = nullptr;
  cupsCopyDest(dest, 0, &copy);
  printers.push_back({service, uri, OwnedDest(copy)});
  return browse.name.empty() || !SameName(service, browse.name) ? 1 : 0;
}

}  // namespace

std::string ServiceNameOf(const std::string& device_uri) {
  char scheme[32], user[256], host[1024], resource[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, device_uri.c_str(), scheme, sizeof scheme, user, sizeof user, host,
                      sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
    return {};
  }
  const std::string full = host;
  for (const char* type : {"._ipps._tcp.", "._ipp._tcp."}) {
    if (const auto at = full.find(type); at != std::string::npos && at > 0) return full.substr(0, at);
  }
  return {};
}

DnssdSearch SearchAnnouncedPrinters(const std::string& name, console::WaitPoint* waits,
                                    std::chrono::milliseconds budget) {
  auto browse = std::make_shared<Browse>();
  browse->name = name;
  std::atomic<int> cancel = 0;
  const auto started = std::chrono::steady_clock::now();
  // cupsEnumDests reads *cancel between its own steps; an int it may read while this
  // thread sets it.
  static_assert(sizeof(std::atomic<int>) == sizeof(int));
  std::thread browser([browse, &cancel, budget] {
    cupsEnumDests(CUPS_DEST_FLAGS_NONE, static_cast<int>(budget.count()), reinterpret_cast<int*>(&cancel),
                  CUPS_PRINTER_DISCOVERED, CUPS_PRINTER_DISCOVERED, Found, browse.get());
    std::lock_guard hold(browse->lock);
    browse->ended = true;
    browse->ended_cv.notify_all();
  });
  console::Waiting waiting(waits);
  try {
    while (!waiting.Step([&] {
      std::unique_lock hold(browse->lock);
      return browse->ended_cv.wait_for(hold, std::chrono::milliseconds(console::kWaitStepMs),
                                       [&] { return browse->ended; });
    })) {
    }
  } catch (...) {
    cancel = 1;
    browser.join();
    throw;
  }
  browser.join();
  const auto took = std::chrono::steady_clock::now() - started;
  DnssdSearch search;
  search.daemon_missing = browse->printers.empty() && took < kNoBrowse;
  search.printers = std::move(browse->printers);
  if (!name.empty()) {
    std::erase_if(search.printers, [&](const AnnouncedPrinter& each) { return !SameName(each.service_name, name); });
  }
  return search;
}

}  // namespace quendravil::host
