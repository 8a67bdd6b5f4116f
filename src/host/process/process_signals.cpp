// Signal handling for the whole process; see the header for the model.

#include "host/process/process_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace quendravil::host {
namespace {

// The watcher's signals: those that keep an inherited ignore, then the program's own.
constexpr int kWatchedUnlessIgnored[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr int kWatchedAlways[] = {SIGWINCH, SIGCONT, SIGUSR1};
constexpr int kWakeUp = SIGUSR1;
// The signals whose default action ends the process and that the watcher does not
// take; the faults below are handled with them.
constexpr int kEndingByDefault[] = {SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGUSR2, SIGSYS,
                                    SIGTRAP, SIGABRT,   SIGILL,  SIGIO,   SIGPWR,  SIGSTKFLT};
// How long an orderly end may take after a terminating signal before the watcher
// gives the terminal back itself and ends the process (a wait that never looks,
// such as a blocking read of a slow device).
constexpr auto kOrderlyEndGrace = std::chrono::seconds(3);
constexpr std::size_t kAltStackSize = 64 * 1024;

// Set by HostMachine while the watcher already runs, read by the watcher and by the
// signal handlers: lock-free atomics, which a signal handler may load.
std::atomic<void (*)()> fault_restore_terminal{nullptr};
std::atomic<void (*)()> stop_give_back{nullptr};
std::atomic<bool (*)()> stop_take_again{nullptr};
std::atomic<int> fault_report_fd{1};
static_assert(std::atomic<void (*)()>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
std::terminate_handler terminate_before = nullptr;
std::uintptr_t main_stack_low = 0;
std::uintptr_t main_stack_high = 0;

bool IgnoredAtStart(int signal_number) {
  struct sigaction found {};
  return sigaction(signal_number, nullptr, &found) == 0 && !(found.sa_flags & SA_SIGINFO) &&
         found.sa_handler == SIG_IGN;
}

sigset_t WatchedSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kWatchedUnlessIgnored) {
    if (!IgnoredAtStart(signal_number)) sigaddset(&set, signal_number);
  }
  for (int signal_number : kWatchedAlways) sigaddset(&set, signal_number);
  return set;
}

// An exception nobody catches: the terminal first, then the usual report and abort.
[[noreturn]] void OnTerminate() {
  if (const auto restore = fault_restore_terminal.load(); restore != nullptr) restore();
  if (terminate_before != nullptr) terminate_before();
  std::abort();
}

// Only write(2), which a signal handler may call: a fault report as far as it goes.
void WriteFromHandler(int fd, const char* text) {
  std::size_t left = strlen(text);
  while (left > 0) {
    const ssize_t written = write(fd, text, left);
    if (written <= 0) return;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

[[noreturn]] void ReportFault(const char* code, const char* description) {
  if (const auto restore = fault_restore_terminal.load(); restore != nullptr) restore();
  const int report_fd = fault_report_fd.load();
  WriteFromHandler(report_fd, "\r\nrun-time error ");
  WriteFromHandler(report_fd, code);
  WriteFromHandler(report_fd, "\r\n");
  WriteFromHandler(report_fd, description);
  WriteFromHandler(report_fd, "\r\n");
  _exit(255);
}

void OnFault(int signal_number, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if ((signal_number == SIGSEGV || signal_number == SIGBUS) && main_stack_high != 0 &&
      address + 1024 * 1024 >= main_stack_low && address < main_stack_high) {
    ReportFault("R6000", "- stack overflow");
  }
  if (signal_number == SIGFPE && info->si_code == FPE_INTDIV) {
    ReportFault("R6003", "- integer divide by 0");
  }
  // Any other fault is a plain crash: the terminal is given back and the signal
  // takes its default course.
  if (const auto restore = fault_restore_terminal.load(); restore != nullptr) restore();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void InstallFaultHandlers() {
  static char* alternate_stack = static_cast<char*>(std::malloc(kAltStackSize));
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = kAltStackSize;
  sigaltstack(&stack, nullptr);

  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    void* low = nullptr;
    std::size_t size = 0;
    pthread_attr_getstack(&attributes, &low, &size);
    main_stack_low = reinterpret_cast<std::uintptr_t>(low);
    main_stack_high = main_stack_low + size;
    pthread_attr_destroy(&attributes);
  }

  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE}) sigaction(signal_number, &action, nullptr);
  for (int signal_number : kEndingByDefault) {
    if (!IgnoredAtStart(signal_number)) sigaction(signal_number, &action, nullptr);
  }
  // The real-time signals end the process by default too; the program uses none.
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    if (!IgnoredAtStart(signal_number)) sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

void IgnoreBrokenPipes() noexcept { ::signal(SIGPIPE, SIG_IGN); }

void OpenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open returns the lowest free descriptor, which is this one.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

ProcessSignals::ProcessSignals() : watched_(WatchedSet()) {
  pthread_sigmask(SIG_BLOCK, &watched_, nullptr);
  IgnoreBrokenPipes();
  signal(SIGXFSZ, SIG_IGN);
  InstallFaultHandlers();
  terminate_before = std::set_terminate(OnTerminate);
  try {
    watcher_ = std::thread([this] { Watch(); });
  } catch (...) {
    std::set_terminate(terminate_before);
    throw;
  }
}

ProcessSignals::~ProcessSignals() {
  stopping_.store(true);
  pthread_kill(watcher_.native_handle(), kWakeUp);
  watcher_.join();
  std::set_terminate(terminate_before);
}

void ProcessSignals::SetStopCleanup(void (*give_back)(), bool (*take_again)()) {
  stop_give_back.store(give_back);
  stop_take_again.store(take_again);
}

void ProcessSignals::OnBreak(std::function<void()> post_break) {
  const std::lock_guard lock(post_break_mutex_);
  post_break_ = std::move(post_break);
}

void ProcessSignals::SetFaultCleanup(void (*restore_terminal)(), int report_fd) {
  fault_restore_terminal.store(restore_terminal);
  fault_report_fd.store(report_fd);
}

void ProcessSignals::ThrowIfTerminating() const {
  if (const int signal_number = termination_.load(); signal_number != 0 && !finished_.load()) {
    throw TerminationRequest{signal_number};
  }
}

void ProcessSignals::EndBySignal(int signal_number) {
  if (signal_number == SIGQUIT) {
    // The user asked the program to end, not for a core file.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
  }
  signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

// The stop itself is the signal's default action, taken here where it is unblocked
// for a moment, so the shell sees the job stopped by SIGTSTP. The continue comes
// back as a SIGCONT to the watcher.
void ProcessSignals::StopByTheSignal() {
  if (const auto give_back = stop_give_back.load(); give_back != nullptr) give_back();
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(SIGTSTP);
  pthread_sigmask(SIG_BLOCK, &only, nullptr);
  // A process group without a shell to continue it is not stopped by the kernel:
  // the program goes on as after a continue.
  if (const auto take_again = stop_take_again.load(); take_again != nullptr && take_again()) continued_.store(true);
}

void ProcessSignals::Watch() {
  for (;;) {
    siginfo_t info{};
    // Asleep until a signal comes; with a termination under way, no longer than the
    // orderly end's grace.
    int signal_number = 0;
    const bool ending = termination_.load() != 0 && !finished_.load();
    if (ending) {
      const auto left = termination_seen_ + kOrderlyEndGrace - std::chrono::steady_clock::now();
      const auto left_ns = std::max<std::int64_t>(0, std::chrono::nanoseconds(left).count());
      const timespec grace{static_cast<time_t>(left_ns / 1'000'000'000), static_cast<long>(left_ns % 1'000'000'000)};
      signal_number = sigtimedwait(&watched_, &info, &grace);
    } else {
      signal_number = sigwaitinfo(&watched_, &info);
    }
    if (stopping_.load()) return;

    if (const int pending = termination_.load(); pending != 0 && !finished_.load()) {
      if (std::chrono::steady_clock::now() - termination_seen_ >= kOrderlyEndGrace) {
        if (const auto restore = fault_restore_terminal.load(); restore != nullptr) restore();
        EndBySignal(pending);
      }
    }
    if (signal_number <= 0) continue;

    switch (signal_number) {
      case SIGINT: {
        // A copy, called outside the lock: posting the break may wait on the keyboard,
        // and OnBreak must not wait behind that.
        std::function<void()> post_break;
        {
          const std::lock_guard lock(post_break_mutex_);
          post_break = post_break_;
        }
        if (post_break) post_break();
        break;
      }
      case SIGWINCH:
        resized_.store(true);
        Wake();
        break;
      case SIGTSTP:
        StopByTheSignal();
        Wake();
        break;
      case SIGCONT:
        if (const auto take_again = stop_take_again.load(); take_again != nullptr && take_again())
          continued_.store(true);
        Wake();
        break;
      case SIGTERM:
      case SIGHUP:
      case SIGQUIT: {
        // The grace counts from the first termination; a second one changes nothing.
        if (termination_.load() == 0) termination_seen_ = std::chrono::steady_clock::now();
        int expected = 0;
        termination_.compare_exchange_strong(expected, signal_number);
        Wake();
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace quendravil::host
