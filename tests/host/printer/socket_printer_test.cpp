// What follows "socket://": a host and a port, 9100 unless given, or no printer.

#include "host/printer/socket_printer.h"

#include <gtest/gtest.h>

namespace quendravil::host {
namespace {

struct AddressCase {
  const char* text;
  std::optional<SocketAddress> address;
};

TEST(SocketAddress, HostAndPortOrNothing) {
  const AddressCase cases[] = {
      {"printer.example", SocketAddress{"printer.example", "9100"}},
      {"10.0.0.5:9100", SocketAddress{"10.0.0.5", "9100"}},
      {"10.0.0.5:515", SocketAddress{"10.0.0.5", "515"}},
      {"printer:0009101", SocketAddress{"printer", "9101"}},
      {"printer/", SocketAddress{"printer", "9100"}},
      {"[::1]", SocketAddress{"::1", "9100"}},
      {"[fe80::1%eth0]:9102", SocketAddress{"fe80::1%eth0", "9102"}},
      {"", std::nullopt},
      {":9100", std::nullopt},
      {"printer:", SocketAddress{"printer", "9100"}},
      {"printer:port", std::nullopt},
      {"printer:0", std::nullopt},
      {"printer:65536", std::nullopt},
      {"printer:-1", std::nullopt},
      {"printer:91 00", std::nullopt},
      {"::1", std::nullopt},
      {"[::1", std::nullopt},
      {"[::1]9100", std::nullopt},
      {"printer/queue", std::nullopt},
  };
  for (const AddressCase& c : cases) {
    const auto parsed = ParseSocketAddress(c.text);
    EXPECT_EQ(parsed.has_value(), c.address.has_value()) << c.text;
    if (parsed && c.address) {
      EXPECT_EQ(parsed->host, c.address->host) << c.text;
      EXPECT_EQ(parsed->port, c.address->port) << c.text;
    }
  }
}

}  // namespace
}  // namespace quendravil::host
