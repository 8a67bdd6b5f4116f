#pragma once
// The first parallel printer, LPT1, one line per PrinterWriteLine. Every byte is
// handed on as it comes; a line is folded after 80 printing bytes; CR is always
// followed by LF.
//
// The console keeps the printer's column and applies the byte rule; the machine's
// PrinterPort only carries bytes. A line's output bytes are built first and handed to
// the port in one request: the port writes them in order and, when it refuses one,
// reports the failure after the bytes it could write, so what the printer received is
// the same as with one request per byte, at the cost of one system call per line.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/run_time_error.h"

namespace quendravil::console {

// The machine's printer port.
class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  // Opens the channel; throws DeviceError (68 when there is no printer).
  virtual void Open() = 0;
  // Hands on every byte, waiting for a slow printer; throws DeviceError on the
  // first refused byte, the bytes before it staying sent.
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;
  // Closes the channel; what was written is delivered. Never throws.
  virtual void Close() noexcept = 0;
};

class LinePrinter {
 public:
  static constexpr int kWidth = 80;

  explicit LinePrinter(PrinterPort& port);

  void PrinterWriteLine(std::string_view line, Where where = Where::current());

  // The end of the program: the channel is closed if it was opened.
  void Close() noexcept;

 private:
  PrinterPort& port_;
  bool open_ = false;
  int column_ = 0;
  std::vector<std::uint8_t> output_;  // room for the line being sent, reused from line to line
};

// The one-byte string of a code 0 to 255; any other code raises 5.
std::string CharFromCode(int code, Where where = Where::current());

}  // namespace quendravil::console
