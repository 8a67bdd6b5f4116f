#pragma once
// A private CUPS server for one test program: its own configuration, spool, logs and
// unix socket in a temp dir, nothing listening on the network, so that test programs
// can run side by side. Queues are raw queues whose "tofile" backend appends each job
// to a file of the test's, byte for byte.
//
// The client environment is the process's: starting the server points CUPS_SERVER at
// its socket, HOME at a fresh directory (no lpoptions of the user's) and unsets LPDEST
// and PRINTER. One server per test program (SharedCupsServer); keep CUPS tests in a
// test program of their own.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quendravil::testing {

struct CommandResult {
  int exit_status = -1;
  std::string output;  // standard output and error together
};

// Runs a program (looked for in /usr/sbin, /usr/bin, /sbin, /bin) and waits for it.
CommandResult RunCommand(const std::vector<std::string>& argv);

// Polls `condition` until it holds or `timeout` has passed; returns whether it held.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(30));

class CupsServer {
 public:
  // Sets the environment, starts cupsd and waits until it answers; Started() tells
  // whether it did.
  CupsServer();
  ~CupsServer();  // SIGTERM to the server, then the temp dir goes
  CupsServer(const CupsServer&) = delete;
  CupsServer& operator=(const CupsServer&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  const std::string& Failure() const { return failure_; }
  const std::filesystem::path& Root() const { return root_; }
  std::string SocketPath() const { return (root_ / "cups.sock").string(); }

  // Adds an enabled, accepting raw queue; returns the file its jobs are appended to.
  std::filesystem::path AddQueue(const std::string& name);
  std::filesystem::path OutputOf(const std::string& name) const;
  // Adds an enabled, accepting queue with the driver `ppd` (its filters CUPS's and
  // cups-filters' own); returns the directory where each job's output is written, as
  // a file named after the job's id.
  std::filesystem::path AddDriverQueue(const std::string& name, const std::filesystem::path& ppd);
  // The files of such a directory, oldest job first.
  static std::vector<std::filesystem::path> JobFiles(const std::filesystem::path& jobs);
  void SetDefault(const std::string& name);
  // Makes each job on the queue fail, the backend reporting `reason` (for example
  // "media-empty-error"), until ClearFailure.
  void FailJobs(const std::string& name, const std::string& reason);
  void ClearFailure(const std::string& name);

  // A CUPS command (lpadmin, cupsdisable, lp...) for this server; it throws with
  // the command's output when the command fails.
  std::string Must(const std::vector<std::string>& argv) const;

  // The server's error log, for a failing test's message.
  std::string Log() const;
  // The page log: a line for each sheet the filters counted, "QUEUE USER JOBID ...".
  std::string PageLog() const;

 private:
  std::filesystem::path root_;
  pid_t pid_ = -1;
  std::string failure_;
};

// The server of this test program, started at first use with the environment above.
CupsServer& SharedCupsServer();

// The base fixture of the tests that print through the server: a raw queue of the
// test's own, named after the test, made before and deleted after it; the test is
// skipped where cupsd cannot start.
class CupsQueueTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // What the queue's file holds once it holds `size` bytes or more (or after the wait).
  std::string QueueOutput(std::size_t size) const;

  CupsServer* server_ = nullptr;
  std::string queue_;
  std::filesystem::path output_;
};

}  // namespace quendravil::testing
