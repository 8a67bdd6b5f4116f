#include "support/dnssd_network.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "support/cups_server.h"

namespace quendravil::testing {
namespace {

std::string Found(const std::vector<std::string>& places) {
  for (const auto& place : places) {
    if (::access(place.c_str(), X_OK) == 0) return place;
  }
  return {};
}

// The loopback of a new network namespace is down and takes no multicast; avahi
// announces nothing on it until both are set.
std::string LoopbackUp() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("socket: ") + std::strerror(errno);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  std::string failure;
  if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
    failure = std::string("SIOCGIFFLAGS lo: ") + std::strerror(errno);
  } else {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_MULTICAST);
    if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) failure = std::string("SIOCSIFFLAGS lo: ") + std::strerror(errno);
  }
  ::close(fd);
  return failure;
}

// An empty tmpfs over `dir` in this mount namespace only.
std::string EmptyOver(const char* dir) {
  ::mkdir(dir, 0755);
  if (::mount("tmpfs", dir, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
    return std::string("mount tmpfs on ") + dir + ": " + std::strerror(errno);
  }
  return {};
}

}  // namespace

DnssdNetwork::DnssdNetwork(Avahi avahi) {
  const std::string dbus = Found({"/usr/bin/dbus-daemon", "/bin/dbus-daemon"});
  const std::string avahi_daemon = Found({"/usr/sbin/avahi-daemon", "/sbin/avahi-daemon"});
  if (::geteuid() != 0) {
    failure_ = "a network namespace of the test's own needs root";
    return;
  }
  if (avahi == Avahi::Running && (dbus.empty() || avahi_daemon.empty())) {
    failure_ = "dbus-daemon and avahi-daemon are needed (Debian packages dbus-daemon, avahi-daemon)";
    return;
  }
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
    failure_ = std::string("unshare of the network and mount namespaces refused: ") + std::strerror(errno);
    return;
  }
  // Mounts made here stay here.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    failure_ = std::string("making / private: ") + std::strerror(errno);
    return;
  }
  failure_ = LoopbackUp();
  // No system bus, avahi or cupsd of the machine's in /run; the certificates a
  // client comes to trust are the test's alone.
  if (failure_.empty()) failure_ = EmptyOver("/run");
  if (failure_.empty()) failure_ = EmptyOver("/etc/cups/ssl");
  if (!failure_.empty()) return;
  ::mkdir("/run/avahi-daemon", 0755);

  // With no avahi the system bus's socket is not there either, as on a machine
  // without them.
  bus_ = "unix:path=" + (dir_ / "bus").string();
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.c_str(), 1);
  ::unsetenv("CUPS_SERVER");
  if (avahi == Avahi::Absent) return;

  Spawn({dbus, "--session", "--nofork", "--address=" + bus_}, "dbus.log");
  if (!WaitFor([&] { return std::filesystem::exists(dir_ / "bus"); }, std::chrono::seconds(10))) {
    failure_ = "the private D-Bus did not start: " + ReadAll(dir_ / "dbus.log");
    return;
  }
  // Addresses published, so that a service resolves to the loopback's.
  const auto conf = dir_.Write("avahi.conf",
                               "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
                               "[publish]\npublish-hinfo=no\npublish-workstation=no\n");
  Spawn({avahi_daemon, "--no-drop-root", "--no-chroot", "--no-rlimits", "--no-proc-title", "-f", conf.string()},
        "avahi.log");
  if (!WaitFor([&] { return ReadAll(dir_ / "avahi.log").find("Server startup complete") != std::string::npos; },
               std::chrono::seconds(10))) {
    failure_ = "the private avahi-daemon did not start: " + ReadAll(dir_ / "avahi.log");
  }
}

DnssdNetwork::~DnssdNetwork() {
  printers_.clear();
  daemons_.EndAll();
}

IppEverywherePrinter& DnssdNetwork::Announce(const std::string& name, const std::string& formats) {
  printers_.push_back(std::make_unique<IppEverywherePrinter>(formats, name));
  return *printers_.back();
}

std::vector<std::string> DnssdNetwork::Environment() const {
  return {"DBUS_SYSTEM_BUS_ADDRESS=" + bus_, "CUPS_SERVER", "HOME=" + (dir_ / "home").string()};
}

pid_t DnssdNetwork::Spawn(const std::vector<std::string>& argv, const std::string& log) {
  return daemons_.Start(argv, dir_ / log);
}

}  // namespace quendravil::testing
