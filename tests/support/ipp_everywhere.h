#pragma once
// A driverless network printer for one test: CUPS's ippeveprinter on a free port of
// the loopback, with its own spool directory, keeping every job's document there as
// "<job id>-<job name>.<ext>" (the name in lower case, other
// characters as "_").
//
// ippeveprinter will not run without a DNS-SD daemon to announce it to. Where the
// machine has none (a container, CI), a private D-Bus and avahi-daemon are started
// for it, announcing on the loopback only; that needs root, since avahi-daemon keeps
// its pid file in /run. Tests that use this take the "avahi" resource lock.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/daemons.h"
#include "support/temp_dir.h"

namespace quendravil::testing {

class IppEverywherePrinter {
 public:
  // `formats`: the document formats the printer lists, "text/plain,application/pdf".
  // `name`: the name it is announced by on DNS-SD.
  explicit IppEverywherePrinter(const std::string& formats, const std::string& name = "Quendravil Test Printer");
  // SIGTERM to what was started, newest first; the certificate a client came to
  // trust is removed again where it is this printer's, unless it was there before.
  ~IppEverywherePrinter();
  IppEverywherePrinter(const IppEverywherePrinter&) = delete;
  IppEverywherePrinter& operator=(const IppEverywherePrinter&) = delete;

  // Empty when the printer answers; else why it does not (the test then skips).
  const std::string& Failure() const { return failure_; }
  std::string Uri() const;
  const std::filesystem::path& SpoolDir() const { return spool_; }
  std::string Log() const;
  // Where a client of this printer, run by this user, keeps the printer's
  // certificate once it has trusted it: ~/.cups/ssl, or for root CUPS's own
  // /etc/cups/ssl (fixed when libcups was built).
  std::filesystem::path TrustedCertificate() const;

  struct Job {
    int id = 0;
    std::string name;
    std::filesystem::path document;  // the spooled document, empty when none
    std::string format;              // the document-format it came in
  };
  // The jobs the printer has (or had), oldest first.
  std::vector<Job> Jobs() const;

 private:
  pid_t Spawn(const std::vector<std::string>& argv, const std::string& log);

  TempDir dir_;
  std::filesystem::path spool_;
  int port_ = 0;
  std::string bus_;  // the private bus's address, empty when the system's is used
  Daemons daemons_;
  std::string failure_;
  bool certificate_was_there_ = false;
};

}  // namespace quendravil::testing
