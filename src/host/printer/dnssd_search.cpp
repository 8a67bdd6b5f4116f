#include "host/printer/dnssd_search.h"

#include <strings.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string_view>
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

// Runs `call` (a libcups call that blocks, given a cancel flag it reads between its
// own steps) on a thread of its own while the program's wait keeps the screen alive.
// What the wait point throws (a termination) sets the flag, waits for the call to
// give up, and is thrown on: the thread never outlives the call.
template <class Call>
void BesideTheWait(console::WaitPoint* waits, Call call) {
  struct Shared {
    std::mutex lock;
    std::condition_variable ended_cv;
    bool ended = false;
    std::atomic<int> cancel = 0;
  };
  // libcups reads *cancel while this thread sets it: an int read and written whole.
  static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);
  auto shared = std::make_shared<Shared>();
  std::thread worker([shared, call] {
    call(reinterpret_cast<int*>(&shared->cancel));
    std::lock_guard hold(shared->lock);
    shared->ended = true;
    shared->ended_cv.notify_all();
  });
  console::Waiting waiting(waits);
  try {
    while (!waiting.Step([&] {
      std::unique_lock hold(shared->lock);
      return shared->ended_cv.wait_for(hold, std::chrono::milliseconds(console::kWaitStepMs),
                                       [&] { return shared->ended; });
    })) {}
  } catch (...) {
    shared->cancel = 1;
    worker.join();
    throw;
  }
  worker.join();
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
  const auto started = std::chrono::steady_clock::now();
  BesideTheWait(waits, [browse, budget](int* cancel) {
    cupsEnumDests(CUPS_DEST_FLAGS_NONE, static_cast<int>(budget.count()), cancel, CUPS_PRINTER_DISCOVERED,
                  CUPS_PRINTER_DISCOVERED, Found, browse.get());
  });
  const auto took = std::chrono::steady_clock::now() - started;
  DnssdSearch search;
  std::lock_guard hold(browse->lock);
  search.daemon_missing = browse->printers.empty() && took < kNoBrowse;
  search.printers = std::move(browse->printers);
  if (!name.empty()) {
    std::erase_if(search.printers, [&](const AnnouncedPrinter& each) { return !SameName(each.service_name, name); });
  }
  return search;
}

AnnouncedConnection ConnectAnnounced(cups_dest_t* dest, console::WaitPoint* waits, std::chrono::milliseconds timeout) {
  auto connection = std::make_shared<AnnouncedConnection>();
  std::string resource(1024, '\0');
  const int timeout_ms = static_cast<int>(timeout.count());
  try {
    BesideTheWait(waits, [connection, dest, &resource, timeout_ms](int* cancel) {
      connection->http = cupsConnectDest(dest, CUPS_DEST_FLAGS_DEVICE, timeout_ms, cancel, resource.data(),
                                         resource.size(), nullptr, nullptr);
      // libcups keeps its last error per thread.
      if (connection->http == nullptr) connection->failure = cupsLastErrorString();
    });
  } catch (...) {
    if (connection->http != nullptr) httpClose(connection->http);
    throw;
  }
  if (connection->http == nullptr) {
    if (connection->failure.empty()) connection->failure = "the printer could not be reached";
    return std::move(*connection);
  }
  if (const char* resolved = cupsGetOption("resolved-device-uri", dest->num_options, dest->options)) {
    connection->uri = resolved;
  } else {
    // Assembled from the connection itself: the host libcups connected to.
    const char* device = cupsGetOption("device-uri", dest->num_options, dest->options);
    const bool secure = device != nullptr && std::string_view(device).starts_with("ipps:");
    char host[256];
    char uri[1024];
    httpGetHostname(connection->http, host, sizeof host);
    httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, secure ? "ipps" : "ipp", nullptr, host,
                    httpAddrPort(httpGetAddress(connection->http)), resource.c_str());
    connection->uri = uri;
  }
  return std::move(*connection);
}

}  // namespace quendravil::host
