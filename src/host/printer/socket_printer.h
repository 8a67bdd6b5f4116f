#pragma once
// LPT1 as a raw network printer (AppSocket, "JetDirect"): the printer stream's bytes
// over one TCP connection for the run, port 9100 unless the value names one.
//
//   socket://HOST[:PORT]     HOST a name, an IPv4 address or [an IPv6 address]
//
// The connection is made at the first line. A printer that takes the bytes slowly, or
// not at all, holds the program as a busy parallel printer did: the screen is painted
// and a terminating signal gets through. The faults:
//
//   the name does not resolve, nothing listens (refused)   68
//   no answer to the connection within 10 s                24
//   the connection reset or broken during the run          25
//
// At the close the program waits for the printer to take the end of the stream,
// through the machine's waits; bytes it never takes, or a reset then, are told to
// the owner for the line after the end (socket_printer.cpp).

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "console/line_printer.h"
#include "console/wait_point.h"
#include "host/printer/printer_io.h"

namespace quendravil::host {

struct SocketAddress {
  std::string host;
  std::string port = "9100";
  bool operator==(const SocketAddress&) const = default;
};

// "HOST[:PORT]" (what follows "socket://"); none for a value without a host or with
// a port that is not a number from 1 to 65535. A trailing "/" is allowed.
std::optional<SocketAddress> ParseSocketAddress(std::string_view text);

class SocketPrinter final : public console::PrinterPort {
 public:
  static constexpr std::chrono::seconds kAnswerTimeout{10};
  // At the close: the longest the printer may take no byte of what is left.
  static constexpr std::chrono::seconds kTakeTimeout{10};

  // `address` as given after "socket://"; `report_at_close` is told, in words, of
  // the bytes the printer did not take at the end.
  explicit SocketPrinter(std::string address, console::WaitPoint* waits = nullptr, CloseReport report_at_close = {});
  ~SocketPrinter() override;
  SocketPrinter(const SocketPrinter&) = delete;
  SocketPrinter& operator=(const SocketPrinter&) = delete;

  void Open() override;
  void Write(std::span<const std::uint8_t> bytes) override;
  void Close() noexcept override;

 private:
  // Shuts the sending side and waits for the printer to take the rest; the failure
  // in words, or empty. Throws the machine's termination.
  std::string FinishStream();

  std::string address_;
  console::WaitPoint* waits_;
  CloseReport report_at_close_;
  int fd_ = -1;
};

}  // namespace quendravil::host
