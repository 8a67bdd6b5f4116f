#pragma once
// LPT1 on a path: a character device written raw, a FIFO, or a regular file that is
// appended to. The descriptor is non-blocking, so a printer that holds the program
// (a full FIFO, a printer busy printing, a tty whose other side does not read) is
// waited for in a poll loop that lets the machine go on: it paints the screen before
// the wait and is asked every few milliseconds whether the program must end.
//
// The pieces shared with the pipe printer live here too: the write loop, and the
// hold of SIGPIPE around a write to a pipe.

#include <signal.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/line_printer.h"
#include "console/wait_point.h"
#include "host/printer/printer_status.h"

namespace quendravil::host {

// What WriteAll returns for a write that took no byte and reported nothing.
inline constexpr int kTookNothing = -1;

// Writes every byte to a descriptor opened O_NONBLOCK, in order, waiting while the
// sink is full, as every wait does (`waits`). `on_stall`, when set, is asked each
// time the sink is found full (it throws a printer condition). Returns 0, or the
// errno of the refused write (or kTookNothing); the bytes before it are written.
int WriteAll(int fd, std::span<const std::uint8_t> bytes, console::WaitPoint* waits,
             const std::function<void()>& on_stall = {});

// The error number for a refused write: EPIPE (the reader has gone) 25, ENODEV and
// ENXIO (the printer has gone) 24, a write that took nothing and said nothing 68,
// any other refusal 57.
int NumberForRefusedWrite(int error);

// While it lives, a write to a pipe whose reader has gone fails with EPIPE instead
// of ending the process: SIGPIPE is blocked in this thread, and Consume() takes the
// one that such a write raised. The process's disposition of SIGPIPE is left alone,
// so the program and the commands it starts keep the default.
class SigpipeHold {
 public:
  SigpipeHold();
  ~SigpipeHold();
  SigpipeHold(const SigpipeHold&) = delete;
  SigpipeHold& operator=(const SigpipeHold&) = delete;
  void Consume();

 private:
  sigset_t pipe_signal_;
  sigset_t saved_mask_;
  bool was_pending_ = false;
};

// The system's reason for an error that WriteAll returned, in words for the user.
std::string ReasonForRefusedWrite(int error);

// How a printer is named to the user: "LPT1 <target>", and where the target is a
// path that resolves elsewhere (relative, or through a link) the path it reached.
std::string PrinterTargetText(const std::string& target);

// The hint given wherever no printer could be found at all.
inline constexpr std::string_view kNoPrinterHint = "set QUENDRAVIL_LPT1 (see quendravil --help)";

class DevicePrinter final : public console::PrinterPort {
 public:
  explicit DevicePrinter(std::string path, console::WaitPoint* waits = nullptr,
                         StatusReader read_status = ReadDriverStatus);
  ~DevicePrinter() override;
  DevicePrinter(const DevicePrinter&) = delete;
  DevicePrinter& operator=(const DevicePrinter&) = delete;

  void Open() override;
  void Write(std::span<const std::uint8_t> bytes) override;
  void Close() noexcept override;

 private:
  enum class Kind { RegularFile, Fifo, CharacterDevice };

  // Throws the condition that the printer's status byte reports, if any.
  void CheckStatus() const;

  // The DeviceError for `number`, naming this printer and `reason`.
  console::DeviceError Refusal(int number, const std::string& reason) const;

  std::string path_;
  console::WaitPoint* waits_;
  StatusReader read_status_;
  int fd_ = -1;
  Kind kind_ = Kind::RegularFile;
  std::optional<termios> saved_termios_;  // a tty's settings before raw mode
};

}  // namespace quendravil::host
