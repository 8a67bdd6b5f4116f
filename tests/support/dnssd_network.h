#pragma once
// A network of one test's own, on which driverless printers announce themselves by
// DNS-SD as they do on a LAN. The test process moves into new network and mount
// namespaces: the loopback alone (up, multicast), and an empty tmpfs over /run, so
// that no system D-Bus, avahi-daemon or cupsd of the machine is seen and the
// machine's own printers stay out. A private D-Bus and avahi-daemon (on lo only)
// run there, and any number of ippeveprinters announce themselves through them.
// Everything the test starts from then on, the built program included, sees only
// this network. Needs root (CI is); where the namespaces or the daemons cannot be
// had, Failure() says why and the test skips.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/daemons.h"
#include "support/ipp_everywhere.h"
#include "support/temp_dir.h"

namespace quendravil::testing {

class DnssdNetwork {
 public:
  enum class Avahi { Running, Absent };
  explicit DnssdNetwork(Avahi avahi = Avahi::Running);
  ~DnssdNetwork();
  DnssdNetwork(const DnssdNetwork&) = delete;
  DnssdNetwork& operator=(const DnssdNetwork&) = delete;

  // Empty when the network is up; else why it is not (the test then skips).
  const std::string& Failure() const { return failure_; }

  // A printer announced as `name` (its DNS-SD service name) that takes `formats`.
  // Empty Failure() of the printer when it answers.
  IppEverywherePrinter& Announce(const std::string& name, const std::string& formats);

  // What the built program's environment needs here: the private bus as the
  // system's, no CUPS server, a home of the test's own.
  std::vector<std::string> Environment() const;

 private:
  pid_t Spawn(const std::vector<std::string>& argv, const std::string& log);

  TempDir dir_;
  std::string bus_;
  Daemons daemons_;
  std::vector<std::unique_ptr<IppEverywherePrinter>> printers_;
  std::string failure_;
};

}  // namespace quendravil::testing
