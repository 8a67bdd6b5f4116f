// The connection to a raw network printer, and the mapping of its failures.
//
// At the end the sending side is shut first and whatever the printer sends back is
// read until it closes, for at most the answer timeout: closing a socket that holds
// unread bytes (a printer's status report) resets the connection, and a reset may
// make the printer drop what it had not printed yet.

#include "host/printer/socket_printer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <utility>

#include "host/printer/network_connect.h"

namespace quendravil::host {
namespace {

using Clock = std::chrono::steady_clock;

// Failures of a write on an established connection.
int NumberForBrokenConnection(int error) {
  switch (error) {
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
      return console::error::kDeviceFault;
    default:
      return NumberForRefusedWrite(error);
  }
}

}  // namespace

std::optional<SocketAddress> ParseSocketAddress(std::string_view text) {
  if (text.ends_with('/')) text.remove_suffix(1);
  SocketAddress address;
  std::string_view port;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    address.host = std::string(text.substr(1, close - 1));
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else {
    const auto colon = text.find(':');
    address.host = std::string(text.substr(0, colon));
    if (colon != std::string_view::npos) port = text.substr(colon + 1);
    if (port.find(':') != std::string_view::npos) return std::nullopt;
  }
  if (address.host.empty() || address.host.find('/') != std::string::npos) return std::nullopt;
  if (!port.empty()) {
    int number = 0;
    const auto [end, failure] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (failure != std::errc{} || end != port.data() + port.size() || number < 1 || number > 65535) {
      return std::nullopt;
    }
    address.port = std::to_string(number);
  }
  return address;
}

SocketPrinter::SocketPrinter(std::string address, console::WaitPoint* waits)
    : address_(std::move(address)), waits_(waits) {}

SocketPrinter::~SocketPrinter() { Close(); }

void SocketPrinter::Open() {
  const std::string named = "LPT1 socket://" + address_ + ": ";
  const auto address = ParseSocketAddress(address_);
  if (!address) throw console::DeviceError{console::error::kDeviceUnavailable, named + "not a HOST[:PORT]"};
  try {
    fd_ = ConnectToPrinter(address->host, address->port, waits_, kAnswerTimeout);
  } catch (const console::DeviceError& failure) {
    // The shared connect says what the host answered; the value as set says which printer.
    throw console::DeviceError{failure.number, named + failure.cause};
  }
}

void SocketPrinter::Write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) throw console::DeviceError{console::error::kDeviceUnavailable};
  const int error = WriteAll(fd_, bytes, waits_);
  if (error == 0) return;
  throw console::DeviceError{
      NumberForBrokenConnection(error),
      "LPT1 socket://" + address_ + ": connection " + (error == kTookNothing ? "took nothing" : std::strerror(error))};
}

void SocketPrinter::Close() noexcept {
  if (fd_ < 0) return;
  ::shutdown(fd_, SHUT_WR);
  const auto deadline = Clock::now() + kAnswerTimeout;
  console::Waiting waiting(waits_);
  try {
    char discard[512];
    for (;;) {
      const ssize_t got = ::recv(fd_, discard, sizeof discard, 0);
      if (got == 0) break;  // the printer has closed its side: all was taken
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno != EAGAIN) break;
      if (got > 0) continue;
      if (Clock::now() >= deadline) break;
      waiting.Step([&] {
        pollfd wanted{.fd = fd_, .events = POLLIN, .revents = 0};
        ::poll(&wanted, 1, StepUntil(deadline));
        return false;  // the next read says what came
      });
    }
  } catch (...) {
    // A termination ends the wait; what was sent stays sent.
  }
  ::close(fd_);
  fd_ = -1;
}

}  // namespace quendravil::host
