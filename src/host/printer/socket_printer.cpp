// The connection to a raw network printer, and the mapping of its failures.
//
// A write returns once the kernel holds the bytes, not once the printer has them: a
// printer that stops reading leaves the end of the stream in the two sockets'
// buffers (a megabyte and more over the loopback), and the run is over before that
// shows. So at the close the sending side is shut, and the program waits for the
// printer to take the rest: whatever it sends back is read meanwhile (closing a
// socket that holds unread bytes, a printer's status report, resets the connection,
// and a reset may make the printer drop what it had not printed yet), and the bytes
// it has not acknowledged (SIOCOUTQ) are looked at once a wait step. The wait ends
//
//   the printer closes its side and has acknowledged every byte    clean
//   nothing acknowledged for kTakeTimeout, none outstanding         clean (it has all)
//   nothing acknowledged for kTakeTimeout, bytes outstanding        not taken: failure
//   a reset                                                         failure
//
// and the failures are told for the line after the end. While the printer takes
// bytes, however slowly, the wait goes on; a termination ends it at once.

#include "host/printer/socket_printer.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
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

// A broken connection in words: who ended it, and the system's own reason.
std::string BrokenConnectionText(int error) {
  switch (error) {
    case kTookNothing:
      return "the connection took no byte";
    case ECONNRESET:
      return std::string("the printer reset the connection (") + std::strerror(error) + ")";
    case EPIPE:
      return std::string("the printer closed the connection (") + std::strerror(error) + ")";
    default:
      return std::string("the connection broke (") + std::strerror(error) + ")";
  }
}

// The bytes sent that the printer has not acknowledged, less the FIN that the shut
// sending side queued after them: it takes a place in the count until it is
// acknowledged, and it is no byte of the stream.
long long Unacknowledged(int fd, bool fin_queued) {
  int queued = 0;
  if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued <= 0) return 0;
  return fin_queued ? queued - 1 : queued;
}

// A failure the connection has had since it was last asked (a reset), or 0.
int PendingError(int fd) {
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return 0;
  return error;
}

std::string NotTakenText(long long bytes) {
  return std::to_string(bytes) + (bytes == 1 ? " byte was" : " bytes were") + " not taken";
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

SocketPrinter::SocketPrinter(std::string address, console::WaitPoint* waits, CloseReport report_at_close)
    : address_(std::move(address)), waits_(waits), report_at_close_(std::move(report_at_close)) {}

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
  throw console::DeviceError{NumberForBrokenConnection(error),
                             "LPT1 socket://" + address_ + ": " + BrokenConnectionText(error)};
}

void SocketPrinter::Close() noexcept {
  if (fd_ < 0) return;
  std::string failure;
  try {
    failure = FinishStream();
  } catch (...) {
    // A termination ends the wait; what was sent stays sent, and nobody is told.
    failure.clear();
  }
  ::close(fd_);
  fd_ = -1;
  if (!failure.empty()) TellAtClose(report_at_close_, [&] { return std::move(failure); });
}

std::string SocketPrinter::FinishStream() {
  const bool fin_queued = ::shutdown(fd_, SHUT_WR) == 0;
  if (!fin_queued) {
    // Already reset: the shut finds no connection, and the reset says why.
    const int error = PendingError(fd_);
    return BrokenConnectionText(error != 0 ? error : errno) + " before the printer took the end of the stream";
  }
  long long outstanding = Unacknowledged(fd_, fin_queued);
  auto taken_last = Clock::now();
  bool printer_closed = false;
  console::Waiting waiting(waits_);
  for (;;) {
    if (!printer_closed) {
      char discard[512];
      const ssize_t got = ::recv(fd_, discard, sizeof discard, MSG_DONTWAIT);
      if (got > 0) continue;
      if (got == 0) printer_closed = true;
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno != EAGAIN) {
        const int error = errno;
        return BrokenConnectionText(error) +
               (outstanding > 0 ? "; " + NotTakenText(outstanding) : std::string(" at the end of the stream"));
      }
    }
    // After the printer's FIN every read says 0 whatever comes next; a reset still
    // leaves its error on the socket.
    if (const int error = PendingError(fd_); error != 0) {
      return BrokenConnectionText(error) +
             (outstanding > 0 ? "; " + NotTakenText(outstanding) : std::string(" at the end of the stream"));
    }
    const long long now_outstanding = Unacknowledged(fd_, fin_queued);
    if (now_outstanding == 0 && printer_closed) return {};
    const auto now = Clock::now();
    if (now_outstanding < outstanding) {
      outstanding = now_outstanding;
      taken_last = now;
    }
    const auto deadline = taken_last + kTakeTimeout;
    if (now >= deadline) {
      if (outstanding == 0) return {};  // every byte acknowledged; the printer only stays connected
      return NotTakenText(outstanding) + ": the printer took none of them for " + std::to_string(kTakeTimeout.count()) +
             " s";
    }
    waiting.Step([&] {
      // Once the printer has closed its side the socket is always readable: the
      // acknowledgements have no event of their own, so the step is a plain sleep.
      pollfd wanted{.fd = fd_, .events = POLLIN, .revents = 0};
      ::poll(printer_closed ? nullptr : &wanted, printer_closed ? 0 : 1, StepUntil(deadline));
      return false;  // the next look says what came
    });
  }
}

}  // namespace quendravil::host
