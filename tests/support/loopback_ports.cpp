#include "support/loopback_ports.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace quendravil::testing {
namespace {

// The lowest port the kernel picks by itself; 32768 unless the machine says else.
int LowestPortOfTheKernels() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 32768;
  range >> low;
  return low;
}

// A socket bound to 127.0.0.1 at `port` (0: the kernel's choice), or -1 where that
// port is taken. No SO_REUSEADDR: while it is bound, no other bind gets the port.
int BoundSocket(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket: cannot make one");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

LoopbackSocket BoundLoopbackSocket() {
  const int fd = BoundSocket(0);
  if (fd < 0) throw std::runtime_error("bind: no port on the loopback");
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return {fd, ntohs(address.sin_port)};
}

int FreeLoopbackPort() {
  constexpr int kLowest = 10000;
  const int below = LowestPortOfTheKernels();
  if (below > kLowest + 100) {
    std::mt19937 pick(std::random_device{}());
    std::uniform_int_distribution<int> port(kLowest, below - 1);
    for (int attempt = 0; attempt < 200; ++attempt) {
      const int candidate = port(pick);
      const int fd = BoundSocket(candidate);
      if (fd < 0) continue;
      ::close(fd);
      return candidate;
    }
  }
  // A machine whose own range starts low leaves only the kernel's choice.
  const LoopbackSocket bound = BoundLoopbackSocket();
  ::close(bound.fd);
  return bound.port;
}

RefusingPort::RefusingPort() {
  const LoopbackSocket bound = BoundLoopbackSocket();
  fd_ = bound.fd;
  port_ = bound.port;
}

RefusingPort::~RefusingPort() { ::close(fd_); }

}  // namespace quendravil::testing
