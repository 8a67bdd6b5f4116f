// The connection to a raw network printer, and the mapping of its failures.
//
// At the end the sending side is shut first and whatever the printer sends back is
// read until it closes, for at most the answer timeout: closing a socket that holds
// unread bytes (a printer's status report) resets the connection, and a reset may
// make the printer drop what it had not printed yet.

#include "host/printer/socket_printer.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <utility>

namespace quendravil::host {
namespace {

using Clock = std::chrono::steady_clock;

// One wait step, or what is left of it before `deadline`.
int StepUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, console::kWaitStep_ms));
}

// Failures of a connection attempt: nothing there is 68, silence is 24.
int NumberForRefusedConnect(int error) {
  switch (error) {
    case ETIMEDOUT:
    case EHOSTUNREACH:
      return console::error::kDeviceTimeout;
    default:
      return console::error::kDeviceUnavailable;
  }
}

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
  const auto address = ParseSocketAddress(address_);
  if (!address) {
    throw console::DeviceError{console::error::kDeviceUnavailable, "not a HOST[:PORT]: " + address_};
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const int lookup = ::getaddrinfo(address->host.c_str(), address->port.c_str(), &hints, &found);
  if (lookup != 0) {
    throw console::DeviceError{console::error::kDeviceUnavailable,
                               address->host + ": " + ::gai_strerror(lookup)};
  }
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);

  // One deadline for all the addresses a name has, as for one printer.
  const auto deadline = Clock::now() + kAnswerTimeout;
  int error = ECONNREFUSED;
  for (const addrinfo* each = found; each != nullptr; each = each->ai_next) {
    fd_ = Connect(*each, deadline, error);
    if (fd_ >= 0) return;
    if (error == ETIMEDOUT) break;
  }
  throw console::DeviceError{NumberForRefusedConnect(error),
                             address->host + " port " + address->port + ": " + std::strerror(error)};
}

int SocketPrinter::Connect(const addrinfo& address, Clock::time_point deadline, int& error) {
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          address.ai_protocol);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  int result;
  do {
    result = ::connect(fd, address.ai_addr, address.ai_addrlen);
  } while (result < 0 && errno == EINTR);
  if (result < 0 && errno != EINPROGRESS) {
    error = errno;
    ::close(fd);
    return -1;
  }
  if (result < 0) {
    // The machine goes on while the printer is asked, and may end the wait.
    console::Waiting waiting(waits_);
    const auto answered_within = [fd](int timeout_ms) {
      pollfd wanted{.fd = fd, .events = POLLOUT, .revents = 0};
      return ::poll(&wanted, 1, timeout_ms) > 0;
    };
    try {
      bool answered = answered_within(0);  // an answer at once is no wait
      while (!answered) {
        if (Clock::now() >= deadline) {
          error = ETIMEDOUT;
          ::close(fd);
          return -1;
        }
        answered = waiting.Step([&] { return answered_within(StepUntil(deadline)); });
      }
    } catch (...) {
      ::close(fd);
      throw;
    }
    int outcome = 0;
    socklen_t size = sizeof outcome;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &outcome, &size);
    if (outcome != 0) {
      error = outcome;
      ::close(fd);
      return -1;
    }
  }
  // Each line goes out when it is printed, not when the next one fills a segment.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

void SocketPrinter::Write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) throw console::DeviceError{console::error::kDeviceUnavailable};
  const int error = WriteAll(fd_, bytes, waits_);
  if (error == 0) return;
  throw console::DeviceError{NumberForBrokenConnection(error),
                             std::string("connection to ") + address_ + ": " +
                                 (error == kTookNothing ? "took nothing" : std::strerror(error))};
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
