#pragma once
// LPT1 as the standard input of a command: `/bin/sh -c COMMAND`, started when the
// first line is printed, in a process group of its own. The command comes from the
// user's own environment and running it is the point, so it is passed to the shell
// as it stands.
//
// The command is watched. Its standard output and error go to a pipe of the
// program's, never onto the painted screen (`lp` says "request id is ..."); their
// last lines are kept for the report of a failure. Its end is noticed through a
// pidfd, looked at in the printer's waits and, while lines flow without a wait, at
// most once per wait step (console::kWaitStepMs): a command that has ended,
// whatever its status, is a printer with a fault, and the next line raises 25.
//
// A write returns once the pipe holds the bytes, not once the command has read them:
// a command that ends, or closes its input, without reading (`true`, `sleep 2`)
// leaves the end of the stream in the pipe. Whether anything still reads is looked at
// with the command's end; while lines flow, no reader left is 25 at the next line.
//
// Close first waits, as every wait does (the screen painted, a termination gets
// through), for the pipe to be read empty: bytes left there when nothing holds the
// command's input any more, or when none of them has been read for `take_wait`, are
// told to the owner for the line after the end ("the command ended without reading
// 24 bytes"). A command that hands its input to a child of its own and ends is no
// failure while that child reads. Then Close ends the command's input and waits for
// its end, at most `close_wait`: a non-zero status, a death by signal, or a command
// still running then (left to finish on its own) is told too. When the program is
// ending by a terminating signal, the command gets the end of its input, then
// `grace` to finish, then SIGTERM to its process group, so that none of it outlives
// the program.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "console/line_printer.h"
#include "console/wait_point.h"
#include "host/printer/printer_io.h"

namespace quendravil::host {

class PipePrinter final : public console::PrinterPort {
 public:
  struct Options {
    console::WaitPoint* waits = nullptr;
    // Told, in the host's words, what went wrong at the close.
    CloseReport report_at_close;
    std::chrono::milliseconds close_wait{30000};
    // At the close: the longest the command may read none of what the pipe holds.
    std::chrono::milliseconds take_wait{10000};
    std::chrono::milliseconds grace{1000};
  };

  explicit PipePrinter(std::string command) : PipePrinter(std::move(command), Options()) {}
  PipePrinter(std::string command, Options options);
  ~PipePrinter() override;
  PipePrinter(const PipePrinter&) = delete;
  PipePrinter& operator=(const PipePrinter&) = delete;

  void Open() override;
  void Write(std::span<const std::uint8_t> bytes) override;
  void Close() noexcept override;

  // The command's process (and process group) id while it runs; -1 before and after.
  pid_t CommandPid() const { return child_; }

 private:
  // Takes what the command has written; reaps it when it has ended. Returns whether
  // it has ended.
  bool LookAtCommand(bool pidfd_ready = false);
  void DrainOutput();
  [[noreturn]] void RaiseEnded(const char* otherwise);

  // What the pipe still held when the close stopped waiting for it to be read.
  struct Unread {
    enum class Why { Ended, Closed, Stalled } why = Why::Ended;
    long long bytes = 0;
  };
  // Waits until the pipe is empty or can be read no more (above). Sets `terminating`
  // when the program must end now.
  Unread WaitForInputTaken(console::Waiting& waiting, bool& terminating) noexcept;
  void WaitForCommand(console::Waiting& waiting, bool terminating) noexcept;
  // Whether nothing holds the command's input open any more (POLLERR on the write end).
  bool ReaderGone() const;
  // Gives a command whose input has closed a moment for its end to be seen, and
  // looks at it.
  void AwaitEndAfterInputClosed();
  long long BytesInPipe() const;

  // "ended with status 3", "was ended by signal 9 (SIGKILL)", "was still running...".
  std::string EndWords() const;
  // ": " and the command's last lines, or nothing.
  std::string LinesWords() const;
  // "the command ended with status 3: its last lines".
  std::string Describe() const;
  bool FailedAtEnd() const;
  // The line for the owner at the close: the bytes left unread, then how it ended.
  std::string DescribeClose(const Unread& unread) const;

  std::string command_;
  Options options_;
  int input_fd_ = -1;   // the write end of the command's standard input
  int output_fd_ = -1;  // the read end of its standard output and error
  int pidfd_ = -1;
  pid_t child_ = -1;
  bool ended_ = false;
  int status_ = 0;    // as waitpid gives it, once ended_
  std::string tail_;  // the last bytes the command wrote
  std::chrono::steady_clock::time_point next_look_{};
};

}  // namespace quendravil::host
