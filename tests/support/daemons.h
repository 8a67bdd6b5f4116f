#pragma once
// Programs a test starts in the background (a bus, avahi-daemon, a printer), each
// with its output in a log file of its own, and ends again newest first: SIGTERM,
// then SIGKILL where one has not gone within 10 s.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quendravil::testing {

class Daemons {
 public:
  Daemons() = default;
  ~Daemons() { EndAll(); }
  Daemons(const Daemons&) = delete;
  Daemons& operator=(const Daemons&) = delete;

  // `argv[0]` is a full path; `environment` holds "NAME=VALUE" set for it alone.
  pid_t Start(const std::vector<std::string>& argv, const std::filesystem::path& log,
              const std::vector<std::string>& environment = {});
  void EndAll();

 private:
  std::vector<pid_t> started_;
};

}  // namespace quendravil::testing
