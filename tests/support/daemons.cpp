/*
 * Start forks and execs a program and records its pid; EndAll signals and reaps the recorded pids,
 * then forgets them, so a second call, such as the destructor's, finds nothing to do.
 */
#include "support/daemons.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "support/cups_server.h"

namespace quendravil::testing {

pid_t Daemons::Start(const std::vector<std::string>& argv, const std::filesystem::path& log,
                     const std::vector<std::string>& environment) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const auto& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
    std::FILE* out = std::freopen(log.c_str(), "w", stdout);
    // Sharing one open file gives both streams a single write offset, so neither overwrites the
    // other's lines.
    if (out != nullptr) ::dup2(::fileno(out), STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (pid > 0) started_.push_back(pid);
  return pid;
}

void Daemons::EndAll() {
  for (auto each = started_.rbegin(); each != started_.rend(); ++each) {
    const pid_t pid = *each;
    ::kill(pid, SIGTERM);
    // WNOHANG returns 0 while the child still runs; the poll that sees it gone has also reaped it.
    if (!WaitFor([pid] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, std::chrono::seconds(10))) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  started_.clear();
}

}  // namespace quendravil::testing
