#pragma once
// LPT1 on a path: a character device written raw, a FIFO, or a regular file that is
// appended to. The descriptor is non-blocking, so a printer that holds the program
// (a full FIFO, a printer busy printing, a tty whose other side does not read) is
// waited for in a poll loop that lets the machine go on: it paints the screen before
// the wait and is asked every few milliseconds whether the program must end.
//
// The write loop and the refused-write table it shares with the other printers are
// in printer_io.h.

#include <termios.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/line_printer.h"
#include "console/wait_point.h"
#include "host/base/input_guard.h"
#include "host/printer/printer_io.h"
#include "host/printer/printer_status.h"

namespace quendravil::host {

// How a printer is named to the user: "LPT1 <scheme><target>", and where the target
// is a path that resolves elsewhere (relative, or through a link) the path it reached.
std::string PrinterTargetText(const std::string& target, std::string_view scheme = {});

// The hint given wherever no printer could be found at all.
inline constexpr std::string_view kNoPrinterHint = "set QUENDRAVIL_LPT1 (see quendravil --help)";
// The same where LPT1 was set by the option.
inline constexpr std::string_view kNoPrinterHintForOption = "set --lpt1 (see quendravil --help)";

class DevicePrinter final : public console::PrinterPort {
 public:
  // A file or FIFO that is one of the run's inputs (`inputs`) is refused at the open
  // with 55, before a byte is written.
  explicit DevicePrinter(std::string path, console::WaitPoint* waits = nullptr,
                         StatusReader read_status = ReadDriverStatus, InputGuard* inputs = nullptr);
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
  InputGuard* inputs_;
  int fd_ = -1;
  Kind kind_ = Kind::RegularFile;
  std::optional<termios> saved_termios_;  // a tty's settings before raw mode
};

}  // namespace quendravil::host
