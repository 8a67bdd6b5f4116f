// Setting up and running the private cupsd, as measured on this system: backends run
// as the lp user, so the directories on their way are 0755 and the output directory
// is open to lp; cupsd starts every backend through ServerBin/daemon/cups-exec; the
// readiness test is "is running" in lpstat -r's output (its exit status is 0 either
// way); the socket path stays well under the 108 bytes of a sockaddr_un.

#include "support/cups_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

// Runs a private cupsd under a temporary root and lets tests read what was printed as plain files.
// The constructor lays out the directories, backend and configuration, points the CUPS clients'
// environment at its socket, then forks the server and polls until it answers. A failed start is
// kept in `failure_` so that tests can skip, whereas a failing queue command throws through Must.
// CupsQueueTest shares one server and gives the running test a queue, whose jobs the backend
// script appends to a file that QueueOutput waits for.
extern char** environ;

namespace quendravil::testing {
namespace {

namespace fs = std::filesystem;

// Searches fixed directories, not PATH, because a user's PATH often lacks the sbin ones. A name
// found nowhere comes back bare, and access or posix_spawn then looks for it only in the current
// directory.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    const std::string candidate = std::string(dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

void WriteFile(const fs::path& file, const std::string& text, fs::perms mode) {
  std::ofstream out(file, std::ios::trunc);
  out << text;
  out.close();
  // Sets the mode outright, since the one given at creation depends on the umask.
  fs::permissions(file, mode);
}

// CUPS passes the job's number as `$1`, and a file as `$6` if there is one; otherwise the job
// comes on standard input. For `tofile:/x/q.jobs/`, job 7 goes to `/x/q.jobs/7`.
constexpr const char* kBackend = R"sh(#!/bin/sh
# tofile:PATH - appends each job to PATH; PATH.fail makes the job fail with its reason.
# tofile:DIR/ - writes each job to DIR/JOBID.
[ $# -eq 0 ] && { echo 'direct tofile "Unknown" "Test file backend"'; exit 0; }
out=${DEVICE_URI#tofile:}
case $out in */) out=$out$1 ;; esac
if [ -e "$out.fail" ]; then
  echo "STATE: +$(cat "$out.fail")" >&2
  echo "ERROR: simulated failure" >&2
  exit 4
fi
if [ -n "$6" ]; then cat -- "$6"; else cat; fi >> "$out" || exit 1
)sh";

fs::path MakeRoot() {
  // A short path: the socket's name must fit a sockaddr_un.
  fs::path base = fs::temp_directory_path();
  // The pattern adds 15 bytes, so the root has at most 40 + 15 = 55 of the 108, and the rest is
  // left for the socket's name.
  if (base.string().size() > 40) base = "/tmp";
  std::string pattern = (base / "qv-cups-XXXXXX").string();
  // mkdtemp writes the final name into `pattern` itself and creates the directory with mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace

// Collects standard output and error in one string, in the order written, and gives the command an
// empty input so that it cannot wait for keys.
CommandResult RunCommand(const std::vector<std::string>& argv) {
  CommandResult result;
  int ends[2];
  // Close-on-exec keeps the pipe's own ends out of the command; the copies made by dup2 lack the
  // flag and stay open.
  if (::pipe2(ends, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> args = argv;
  args[0] = FindProgram(args[0]);
  std::vector<char*> pointers;
  // These pointers lead into `args`, which must not change until the spawn is done.
  for (auto& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (error != 0) {
    ::close(ends[0]);
    result.output = "cannot start " + args[0];
    return result;
  }
  char buffer[4096];
  ssize_t got;
  // Reads to the end before waiting: a command that filled the pipe would block and never exit.
  // The end comes only when every write end is closed, this process's own included.
  while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) result.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  // A death by signal is reported as a shell does it: SIGTERM, 15, gives 143.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Tests the condition before the clock, so even a zero timeout gives it one try. The pauses double
// from 1 ms through 32 and then stay at 50. A slow condition is not interrupted and can overrun
// the timeout.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  auto step = std::chrono::milliseconds(1);
  while (true) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(step);
    step = std::min(step * 2, std::chrono::milliseconds(50));
  }
}

CupsServer::CupsServer() : root_(MakeRoot()) {
  const std::string cupsd = FindProgram("cupsd");
  const std::string cups_exec = "/usr/lib/cups/daemon/cups-exec";
  if (::access(cupsd.c_str(), X_OK) != 0 || ::access(cups_exec.c_str(), X_OK) != 0) {
    failure_ = "cupsd is not installed (Debian package cups-daemon)";
    return;
  }
  const auto open_dir = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec;
  for (const char* dir : {"conf", "spool/tmp", "cache", "state", "log", "out", "home", "bin/backend", "bin/daemon"}) {
    fs::create_directories(root_ / dir);
  }
  // Needed besides the creation above, since mkdtemp left the root at 0700 and the umask may have
  // narrowed the others. The empty name stands for the root itself.
  for (const char* dir : {"", "bin", "bin/backend", "bin/daemon", "out", "home"}) {
    fs::permissions(root_ / dir, open_dir);
  }
  fs::permissions(root_ / "out", fs::perms::all);  // the backend writes here as lp
  // ServerBin points into the private root so that cupsd finds the test backend; the installed
  // helper must therefore be linked in beside it.
  fs::create_symlink(cups_exec, root_ / "bin/daemon/cups-exec");
  // The filters of the driver queues: CUPS's and cups-filters' own, where installed.
  fs::create_symlink("/usr/lib/cups/filter", root_ / "bin/filter");
  WriteFile(root_ / "bin/backend/tofile", kBackend, open_dir);

  // The clients' environment, this process's and its children's.
  ::setenv("CUPS_SERVER", SocketPath().c_str(), 1);
  ::setenv("HOME", (root_ / "home").c_str(), 1);
  ::unsetenv("LPDEST");
  ::unsetenv("PRINTER");

  const std::string t = root_.string();
  const auto file_mode =
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  WriteFile(root_ / "conf/cups-files.conf",
            "ServerRoot " + t + "/conf\nServerBin " + t + "/bin\nRequestRoot " + t + "/spool\nTempDir " + t +
                "/spool/tmp\nCacheDir " + t + "/cache\nStateDir " + t + "/state\nErrorLog " + t +
                "/log/error_log\nAccessLog " + t + "/log/access_log\nPageLog " + t + "/log/page_log\nPrintcap " + t +
                "/state/printcap\n",
            file_mode);
  WriteFile(root_ / "conf/cupsd.conf",
            "Listen " + SocketPath() +
                "\nBrowsing No\nWebInterface No\nDefaultAuthType None\nLogLevel debug\n"
                "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n",
            file_mode);

  // The paths are built before the fork, so the child has only system calls to make before exec.
  const std::string conf = t + "/conf/cupsd.conf";
  const std::string files = t + "/conf/cups-files.conf";
  const std::string console_log = t + "/log/cupsd.out";
  // Taken before the fork: the death signal covers only a parent that dies after prctl, so the
  // child compares getppid to notice an earlier death. Linux ties the signal to the forking
  // thread, which must therefore live as long as the server is needed.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The server goes with the test program, however the program ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    const int log = ::open(console_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log >= 0) {
      ::dup2(log, STDOUT_FILENO);
      ::dup2(log, STDERR_FILENO);
    }
    ::execl(cupsd.c_str(), cupsd.c_str(), "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) {
    failure_ = "fork failed";
    return;
  }
  pid_ = pid;
  const bool running = WaitFor([&] {
    int status = 0;
    // An early exit ends the wait at once instead of using up the timeout. The process is reaped
    // here, and -1 keeps its number, which may be reused, from being signalled later.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return true;  // it ended: it will not answer
    }
    // "scheduler is running", not "scheduler is not running"
    return RunCommand({"lpstat", "-r"}).output.find("is running") != std::string::npos;
  });
  if (!running || pid_ < 0) {
    failure_ = "cupsd did not start: " + ReadAll(console_log) + Log();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
}

CupsServer::~CupsServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    const pid_t pid = pid_;
    // The condition also reaps the server. After ten seconds without an exit it is killed, and the
    // files go only once it has ended.
    if (!WaitFor([pid] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, std::chrono::seconds(10))) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // The error code form does not throw for a failed removal, which matters in a destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string CupsServer::Must(const std::vector<std::string>& argv) const {
  const CommandResult result = RunCommand(argv);
  if (result.exit_status != 0) {
    std::string line;
    for (const auto& arg : argv) line += arg + " ";
    throw std::runtime_error(line + "failed: " + result.output);
  }
  return result.output;
}

std::filesystem::path CupsServer::OutputOf(const std::string& name) const { return root_ / "out" / (name + ".out"); }

// The file appears only with the first job, and later jobs are appended to it. After `-p`, `-E`
// enables the queue and makes it accept jobs.
std::filesystem::path CupsServer::AddQueue(const std::string& name) {
  const auto output = OutputOf(name);
  // No -m: the same raw queue as "-m raw", without its deprecation notice.
  Must({"lpadmin", "-p", name, "-E", "-v", "tofile:" + output.string()});
  return output;
}

std::filesystem::path CupsServer::AddDriverQueue(const std::string& name, const std::filesystem::path& ppd) {
  const auto jobs = root_ / "out" / (name + ".jobs");
  fs::create_directories(jobs);
  // The backend, running as lp, creates a file for each job here. The slash that ends the URI
  // selects that mode.
  fs::permissions(jobs, fs::perms::all);
  Must({"lpadmin", "-p", name, "-E", "-v", "tofile:" + jobs.string() + "/", "-P", ppd.string()});
  return jobs;
}

std::vector<std::filesystem::path> CupsServer::JobFiles(const std::filesystem::path& jobs) {
  std::vector<std::pair<int, fs::path>> by_id;
  std::error_code ignored;
  for (const auto& file : fs::directory_iterator(jobs, ignored)) {
    const std::string name = file.path().filename().string();
    // Names that are not all digits are passed over, so stoi gets only numbers.
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
      by_id.emplace_back(std::stoi(name), file.path());
    }
  }
  // Sorts by number, so job 9 comes before job 10, which the order of names would reverse.
  std::sort(by_id.begin(), by_id.end());
  std::vector<fs::path> files;
  for (const auto& [id, path] : by_id) files.push_back(path);
  return files;
}

std::string CupsServer::PageLog() const { return ReadAll(root_ / "log/page_log"); }

void CupsServer::SetDefault(const std::string& name) { Must({"lpadmin", "-d", name}); }

// The reason becomes the flag file's text, which the backend reports as the printer's state. It
// holds for every job until ClearFailure. It works on AddQueue's queues, as a driver queue's
// backend looks for a flag beside the job's own file.
void CupsServer::FailJobs(const std::string& name, const std::string& reason) {
  const fs::path flag = OutputOf(name).string() + ".fail";
  WriteFile(flag, reason,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

void CupsServer::ClearFailure(const std::string& name) {
  std::error_code ignored;
  fs::remove(OutputOf(name).string() + ".fail", ignored);
}

std::string CupsServer::Log() const { return ReadAll(root_ / "log/error_log"); }

CupsServer& SharedCupsServer() {
  // Built at the first call and destroyed at program exit, so the tests share the cost of one
  // start.
  static CupsServer shared;
  return shared;
}

void CupsQueueTest::SetUp() {
  server_ = &SharedCupsServer();
  // Skipping leaves out the test body, but TearDown still runs and so checks Started again.
  if (!server_->Started()) GTEST_SKIP() << "cupsd could not start here: " << server_->Failure();
  queue_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // CUPS allows no slash in a queue name, so `Prints/3` becomes `Prints_3`.
  for (char& c : queue_) c = c == '/' ? '_' : c;  // a parameterised test's name
  output_ = server_->AddQueue(queue_);
}

void CupsQueueTest::TearDown() {
  if (server_ == nullptr || !server_->Started()) return;
  RunCommand({"lpadmin", "-x", queue_});  // takes the default with it
}

// Running out of time is no error here: what has arrived is returned, and the test's own
// comparison shows the shortfall.
std::string CupsQueueTest::QueueOutput(std::size_t size) const {
  WaitFor([&] {
    std::error_code ignored;
    const auto held = std::filesystem::file_size(output_, ignored);
    // The error is checked first, because file_size returns the largest possible value for a
    // missing file, which would pass as enough.
    return !ignored && held >= size;
  });
  return std::filesystem::exists(output_) ? ReadAll(output_) : std::string();
}

}  // namespace quendravil::testing
