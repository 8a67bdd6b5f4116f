#include "support/ipp_everywhere.h"

#include <cups/cups.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "support/cups_server.h"
#include "support/loopback_ports.h"
#include "support/temp_dir.h"

namespace quendravil::testing {
namespace {

// A finished TCP handshake counts as an answer; nothing is sent. With no listener the loopback
// refuses at once, so WaitFor can call this repeatedly.
bool Answers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

std::string Found(const std::vector<std::string>& places) {
  for (const auto& place : places) {
    if (::access(place.c_str(), X_OK) == 0) return place;
  }
  return {};
}

// A certificate's PEM text without its line breaks: libcups keeps the one it trusts
// in lines of 64 characters, ippeveprinter writes its own in lines of 60.
std::string Unwrapped(std::string pem) {
  std::erase_if(pem, [](char c) { return c == '\n' || c == '\r'; });
  return pem;
}

}  // namespace

IppEverywherePrinter::IppEverywherePrinter(const std::string& formats, const std::string& name)
    : spool_(dir_ / "spool") {
  certificate_was_there_ = std::filesystem::exists(TrustedCertificate());
  const std::string printer = Found({"/usr/sbin/ippeveprinter", "/usr/bin/ippeveprinter"});
  if (printer.empty()) {
    failure_ = "ippeveprinter is not installed (package cups-ipp-utils)";
    return;
  }
  std::filesystem::create_directory(spool_);
  // A DNS-SD daemon runs when avahi does and its bus is there: the system's, or the
  // private one a test's own network (dnssd_network.h) names as the system's.
  const bool bus_named = std::getenv("DBUS_SYSTEM_BUS_ADDRESS") != nullptr;
  if (::access("/run/avahi-daemon/pid", F_OK) != 0 ||
      (!bus_named && ::access("/run/dbus/system_bus_socket", F_OK) != 0)) {
    const std::string dbus = Found({"/usr/bin/dbus-daemon", "/bin/dbus-daemon"});
    const std::string avahi = Found({"/usr/sbin/avahi-daemon", "/sbin/avahi-daemon"});
    if (dbus.empty() || avahi.empty() || ::geteuid() != 0) {
      failure_ = "no DNS-SD daemon runs, and a private one needs dbus-daemon, avahi-daemon and root";
      return;
    }
    const auto socket = dir_ / "bus";
    bus_ = "unix:path=" + socket.string();
    Spawn({dbus, "--session", "--nofork", "--address=" + bus_}, "dbus.log");
    if (!WaitFor([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(10))) {
      failure_ = "the private D-Bus did not start: " + ReadAll(dir_ / "dbus.log");
      return;
    }
    {
      const auto conf = dir_ / "avahi.conf";
      std::FILE* out = std::fopen(conf.c_str(), "w");
      std::fputs(
          "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
          "[publish]\npublish-addresses=no\npublish-hinfo=no\npublish-workstation=no\n",
          out);
      std::fclose(out);
      Spawn({avahi, "--no-drop-root", "--no-chroot", "--no-rlimits", "--no-proc-title", "-f", conf.string()},
            "avahi.log");
    }
    if (!WaitFor([&] { return ReadAll(dir_ / "avahi.log").find("Server startup complete") != std::string::npos; },
                 std::chrono::seconds(10))) {
      failure_ = "the private avahi-daemon did not start: " + ReadAll(dir_ / "avahi.log");
      return;
    }
  }
  port_ = FreeLoopbackPort();
  // Its TLS key and certificate are made in the test's directory, not the machine's.
  std::filesystem::create_directory(dir_ / "keys");
  // A print command that takes no time: the jobs end as soon as they are received.
  Spawn({printer, "-v", "-k", "-c", Found({"/bin/true", "/usr/bin/true"}), "-K", (dir_ / "keys").string(), "-p",
         std::to_string(port_), "-d", spool_.string(), "-n", "localhost", "-f", formats, name},
        "printer.log");
  if (!WaitFor([&] { return Answers(port_); }, std::chrono::seconds(15))) {
    failure_ = "ippeveprinter did not answer: " + Log();
  }
}

std::filesystem::path IppEverywherePrinter::TrustedCertificate() const {
  const char* home = std::getenv("HOME");
  const std::filesystem::path store =
      ::geteuid() != 0 && home != nullptr ? std::filesystem::path(home) / ".cups/ssl" : "/etc/cups/ssl";
  return store / "localhost.crt";
}

IppEverywherePrinter::~IppEverywherePrinter() {
  // Only this printer's own: the tests of other printers run beside this one, and
  // one that a client has just come to trust is theirs to remove.
  if (!certificate_was_there_ &&
      Unwrapped(ReadAll(TrustedCertificate())) == Unwrapped(ReadAll(dir_ / "keys" / "localhost.crt"))) {
    std::error_code ignored;
    std::filesystem::remove(TrustedCertificate(), ignored);
  }
  daemons_.EndAll();
}

pid_t IppEverywherePrinter::Spawn(const std::vector<std::string>& argv, const std::string& log) {
  if (bus_.empty()) return daemons_.Start(argv, dir_ / log);
  return daemons_.Start(argv, dir_ / log, {"DBUS_SYSTEM_BUS_ADDRESS=" + bus_});
}

std::string IppEverywherePrinter::Uri() const { return "ipp://localhost:" + std::to_string(port_) + "/ipp/print"; }

std::string IppEverywherePrinter::Log() const { return ReadAll(dir_ / "printer.log"); }

std::vector<IppEverywherePrinter::Job> IppEverywherePrinter::Jobs() const {
  std::vector<Job> jobs;
  http_t* http = httpConnect2("localhost", port_, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 10000, nullptr);
  if (http == nullptr) return jobs;
  static const char* const kWanted[] = {"job-id", "job-name"};
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, Uri().c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  // Jobs here end at once, and Get-Jobs by default lists only unfinished ones.
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kWanted);
  ipp_t* response = cupsDoRequest(http, request, "/ipp/print");
  Job job;
  for (ipp_attribute_t* each = ippFirstAttribute(response); each != nullptr; each = ippNextAttribute(response)) {
    const char* name = ippGetName(each);
    // A nameless attribute separates two groups. The one after the operation attributes finds id 0
    // and adds nothing; the one between jobs 1 and 2 stores job 1. Job 2, with no separator after
    // it, is stored below the loop.
    if (name == nullptr) {
      if (job.id != 0) jobs.push_back(job);
      job = {};
      continue;
    }
    const std::string_view which = name;
    if (which == "job-id") job.id = ippGetInteger(each, 0);
    if (which == "job-name") job.name = ippGetString(each, 0, nullptr);
  }
  if (job.id != 0) jobs.push_back(job);
  ippDelete(response);
  httpClose(http);
  std::sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.id < b.id; });
  for (auto& each : jobs) {
    // The dash belongs to the prefix: job 1 looks for "1-", which "12-report.pdf" does not start
    // with.
    for (const auto& file : std::filesystem::directory_iterator(spool_)) {
      // The print command's output, ".prn", is not the document.
      if (file.path().filename().string().starts_with(std::to_string(each.id) + "-") &&
          file.path().extension() != ".prn") {
        each.document = file.path();
      }
    }
    // The format is the one the job was sent in, as the printer's log records it.
    const std::string log = Log();
    const std::string created = "Created job file \"" + each.document.string() + "\", format \"";
    // The path in the searched text ties the log line to this job. The format runs from the end of
    // that text to the next quote; with no document or no such line it stays empty.
    if (const auto at = log.find(created); !each.document.empty() && at != std::string::npos) {
      const auto start = at + created.size();
      each.format = log.substr(start, log.find('"', start) - start);
    }
  }
  return jobs;
}

}  // namespace quendravil::testing
