#pragma once
// The process's signals. The asynchronous ones are blocked in every thread and
// taken by one watcher thread, so that nothing runs inside a signal handler:
//   SIGINT from another process    -> Ctrl-Break, as the PC's break key
//   SIGTERM, SIGHUP, SIGQUIT       -> the end sequence without the key request, then
//                                     the process ends by that signal
//   SIGWINCH                       -> the painter repaints for the new size
//   SIGTSTP                        -> the terminal is given back, the process stops
//   SIGCONT                        -> raw mode again and a full repaint
//   SIGUSR1                        -> taken for the watcher's own wake-up, so one
//                                     sent from outside does nothing
// Of these, SIGHUP, SIGINT, SIGQUIT, SIGTERM and SIGTSTP stay ignored when they
// were ignored at start (as nohup leaves them). SIGXFSZ is ignored: a write past
// the file size limit then fails as a full disk does.
//
// Every other signal whose default action ends the process (ALRM, VTALRM, PROF,
// XCPU, USR2, SYS, TRAP, ABRT, ILL, IO, PWR, STKFLT, the real-time ones) gives the
// terminal back and then takes its default course, so the process still ends by it;
// one ignored at start stays ignored. std::terminate gives the terminal back before
// the process aborts.
//
// The waits of the program (keys, tones, the printer) see a termination request
// within a few milliseconds through ThrowIfTerminating. A wait that sleeps watches
// WakeFd, which the watcher makes readable after each termination, resize and
// continue; the watcher itself sleeps until a signal comes, and after a termination
// until the orderly end's grace is over.
//
// Two faults of the program itself are reported as run-time errors, from a handler on
// an alternate stack: a stack overflow (SIGSEGV or SIGBUS at the main thread's stack)
// reports R6000, an integer divide by zero (SIGFPE, FPE_INTDIV) R6003; both restore the
// terminal first and end with exit status 255.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "host/base/wake.h"

namespace quendravil::host {

// Thrown out of a wait when a terminating signal arrived.
struct TerminationRequest {
  int signal_number;
};

class ProcessSignals {
 public:
  // Must be made before any other thread starts, so that they inherit the mask.
  ProcessSignals();
  ~ProcessSignals();
  ProcessSignals(const ProcessSignals&) = delete;
  ProcessSignals& operator=(const ProcessSignals&) = delete;

  // What a SIGINT from another process does (post a Ctrl-Break keystroke).
  void OnBreak(std::function<void()> post_break);

  // Set once for the fault handlers: an async-signal-safe way to give the
  // terminal back, and where the fault's report goes.
  static void SetFaultCleanup(void (*restore_terminal)(), int report_fd);

  // 0, or the terminating signal that has arrived.
  int Termination() const { return termination_.load(); }
  void ThrowIfTerminating() const;
  bool TakeResize() { return resized_.exchange(false); }
  // True once after the process continued from a stop: the screen must be repainted.
  bool TakeContinued() { return continued_.exchange(false); }

  // Readable once the watcher has set one of the flags above (an eventfd); a wait that
  // sleeps polls it, and takes it (TakeWake) before it looks at the flags again.
  int WakeFd() const { return wake_.Fd(); }
  void TakeWake() const { wake_.Take(); }

  // What a stop and the continue after it do to the terminal; set once by HostMachine.
  static void SetStopCleanup(void (*give_back)(), bool (*take_again)());

  // Ends the process by the signal, after the end sequence has run.
  [[noreturn]] static void EndBySignal(int signal_number);

  // Called by HostMachine::GiveBack once the end sequence is over: a late termination
  // then only waits for the orderly exit.
  void Finished() { finished_.store(true); }

 private:
  void Watch();
  void StopByTheSignal();
  void Wake() { wake_.Post(); }  // the watcher, after it has set a flag that a wait must see

  sigset_t watched_{};

  std::atomic<int> termination_{0};
  std::atomic<bool> resized_{false};
  std::atomic<bool> continued_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> stopping_{false};
  std::chrono::steady_clock::time_point termination_seen_{};  // by the watcher, when it first saw one
  host::Wake wake_;                                           // what a wait that sleeps polls
  std::mutex post_break_mutex_;                               // OnBreak may come after the watcher has started
  std::function<void()> post_break_;
  std::thread watcher_;
};

// SIGPIPE ignored by the whole process, for the life of the process: a write whose
// reader has gone (a FIFO, a command, a socket, a redirected standard output) then
// fails with EPIPE, which the writer reports, instead of ending the process.
void IgnoreBrokenPipes() noexcept;

// Descriptors 0 to 2 that are closed at start are opened on /dev/null, so that no
// descriptor the program opens later is taken for standard input or output.
// Called first thing in main.
void OpenClosedStandardDescriptors();

}  // namespace quendravil::host
