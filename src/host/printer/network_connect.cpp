/*
 * Resolves a printer's name and tries its addresses in turn until one connects. Each attempt
 * starts a non-blocking connect and, if the outcome is not known at once, polls for it in short
 * steps, so that the wait point gets its turn between them. The attempts share one deadline, taken
 * once the name is resolved. If none connects, the last attempt's error decides the number thrown.
 */
#include "host/printer/network_connect.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "console/run_time_error.h"

namespace quendravil::host {
namespace {

using Clock = std::chrono::steady_clock;

// Failures of a connection attempt: nothing there is 68, silence is 24.
int NumberForRefusedConnect(int error) {
  switch (error) {
    // EHOSTUNREACH counts as silence, like a timeout; other errors, ECONNREFUSED among them, give
    // 68.
    case ETIMEDOUT:
    case EHOSTUNREACH:
      return console::error::kDeviceTimeout;
    default:
      return console::error::kDeviceUnavailable;
  }
}

// One attempt at one address: the connected socket, or -1 with `error` set.
int ConnectOnce(const addrinfo& address, Clock::time_point deadline, console::WaitPoint* waits, int& error) {
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  int result;
  do {
    result = ::connect(fd, address.ai_addr, address.ai_addrlen);
  } while (result < 0 && errno == EINTR);
  // EINPROGRESS is the usual answer of a non-blocking connect: the attempt goes on and is awaited
  // below.
  if (result < 0 && errno != EINPROGRESS) {
    error = errno;
    ::close(fd);
    return -1;
  }
  if (result < 0) {
    // The machine goes on while the printer is asked, and may end the wait.
    console::Waiting waiting(waits);
    // A failed attempt also ends the poll, through POLLERR or POLLHUP, so true means only that
    // there is an outcome; SO_ERROR below tells success from failure.
    const auto answered_within = [fd](int timeout_ms) {
      pollfd wanted{.fd = fd, .events = POLLOUT, .revents = 0};
      return ::poll(&wanted, 1, timeout_ms) > 0;
    };
    // The wait point may throw out of Step; the descriptor is still owned here, so it is closed
    // before the exception goes on.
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

}  // namespace

int ConnectToPrinter(const std::string& host, const std::string& port, console::WaitPoint* waits,
                     std::chrono::milliseconds timeout) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const int lookup = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (lookup != 0) {
    throw console::DeviceError{console::error::kDeviceUnavailable, host + ": " + ::gai_strerror(lookup)};
  }
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);

  const auto deadline = Clock::now() + timeout;
  int error = ECONNREFUSED;
  for (const addrinfo* each = found; each != nullptr; each = each->ai_next) {
    const int fd = ConnectOnce(*each, deadline, waits, error);
    if (fd >= 0) return fd;
    // A refusal moves on to the next address; a timeout ends the search.
    if (error == ETIMEDOUT) break;
  }
  throw console::DeviceError{NumberForRefusedConnect(error), host + " port " + port + ": " + std::strerror(error)};
}

int StepUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  // The cast drops fractions: with 0.4 ms left the result is 0, the poll returns at once and the
  // caller's loop looks at the clock again.
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, console::kWaitStepMs));
}

}  // namespace quendravil::host
