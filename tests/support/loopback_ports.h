#pragma once
// Ports on 127.0.0.1 for tests that run beside each other. A port found free by
// binding to port 0 and closing is the very one the kernel hands the next bind to
// port 0 or the next outgoing connection, often another test's, so neither helper
// here leaves a port to that chance.

namespace quendravil::testing {

// A TCP socket bound to 127.0.0.1 at a port of the kernel's choice, and that port.
// The caller owns the descriptor: it listens on it, or only holds it.
struct LoopbackSocket {
  int fd;
  int port;
};
LoopbackSocket BoundLoopbackSocket();

// A port that a server the test starts can take: free a moment ago, and below the
// kernel's range of ports of its own choosing, so that nothing but another chosen
// port can be given it meanwhile.
int FreeLoopbackPort();

// A port bound and never listened on, for as long as this lives: a connection there
// is refused, and no listener of another test can be given it in the meantime.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace quendravil::testing
