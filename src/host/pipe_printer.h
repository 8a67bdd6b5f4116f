#pragma once
// LPT1 as the standard input of a command: `/bin/sh -c COMMAND`, started when the
// first line is printed. The command comes from the user's own environment and
// running it is the point, so it is passed to the shell as it stands. Its standard
// output and error are the program's: a command that writes to the terminal writes
// over the screen, so such output is best sent elsewhere (`|lp >/dev/null`).
//
// A command that has ended (or closed its input) is a printer with a write fault:
// the next write fails with EPIPE, which gives 25. Close ends the input and waits for
// the command to finish, so that whatever it does with the text is done before the
// program ends; a terminating signal ends that wait.

#include <sys/types.h>

#include <string>

#include "console/line_printer.h"
#include "host/device_printer.h"

namespace quendravil::host {

class PipePrinter final : public console::PrinterPort {
 public:
  explicit PipePrinter(std::string command, PrinterWaits waits = {});
  ~PipePrinter() override;
  PipePrinter(const PipePrinter&) = delete;
  PipePrinter& operator=(const PipePrinter&) = delete;

  void Open() override;
  void Write(std::span<const std::uint8_t> bytes) override;
  void Close() noexcept override;
  bool FailedAtClose() const noexcept override { return failed_at_close_; }

 private:
  void WaitForCommand() noexcept;

  std::string command_;
  PrinterWaits waits_;
  int input_fd_ = -1;  // the write end of the command's standard input
  pid_t child_ = -1;
  bool failed_at_close_ = false;  // the command ended by a signal or a status not 0
};

}  // namespace quendravil::host
