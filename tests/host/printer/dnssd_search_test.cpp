// The search for driverless printers, on a network of the test's own
// (support/dnssd_network.h): what it finds, the one it is asked for, and how it
// tells a network with nothing announced from a machine with no avahi-daemon.

#include "host/printer/dnssd_search.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/dnssd_network.h"

namespace quendravil::host {
namespace {

using quendravil::testing::DnssdNetwork;

// Keeps the order in which the search lists the printers; a test that expects several sorts the
// names first.
std::vector<std::string> Names(const DnssdSearch& search) {
  std::vector<std::string> names;
  for (const auto& each : search.printers) names.push_back(each.service_name);
  return names;
}

// The name is what stands before the service type, ._ipps._tcp or ._ipp._tcp, with %20 turned back
// into a space. A URI with a plain host name, or text that is no URI, gives an empty name and no
// error.
TEST(ServiceNameOf, TakesTheServiceNameOutOfADnssdUri) {
  const struct {
    const char* uri;
    const char* name;
  } cases[] = {
      {"ipps://Office%20Printer._ipps._tcp.local/", "Office Printer"},
      {"ipp://HP%20LaserJet%20(3F)._ipp._tcp.local/", "HP LaserJet (3F)"},
      {"ipp://printer.local:631/ipp/print", ""},
      {"not a uri", ""},
  };
  for (const auto& each : cases) EXPECT_EQ(ServiceNameOf(each.uri), each.name) << each.uri;
}

TEST(DnssdSearch, FindsTheOnePrinterAnnounced) {
  DnssdNetwork network;
  // A machine where the test network cannot be set up skips the test with the reason, instead of
  // failing it.
  if (!network.Failure().empty()) GTEST_SKIP() << network.Failure();
  auto& printer = network.Announce("Front Desk", "application/pdf");
  ASSERT_EQ(printer.Failure(), "");
  const DnssdSearch search = SearchAnnouncedPrinters("", nullptr);
  EXPECT_EQ(Names(search), std::vector<std::string>{"Front Desk"});
  ASSERT_FALSE(search.printers.empty());
  // Compares only the start, so the domain after _tcp is left open. The space in the name must be
  // escaped in the URI.
  EXPECT_TRUE(search.printers[0].device_uri.starts_with("ipps://Front%20Desk._ipps._tcp."))
      << search.printers[0].device_uri;
  EXPECT_FALSE(search.daemon_missing);
}

TEST(DnssdSearch, ANameFindsThatPrinterOnlyAndEndsTheSearchEarly) {
  DnssdNetwork network;
  if (!network.Failure().empty()) GTEST_SKIP() << network.Failure();
  ASSERT_EQ(network.Announce("Front Desk", "application/pdf").Failure(), "");
  ASSERT_EQ(network.Announce("Back Office", "application/pdf").Failure(), "");
  const auto started = std::chrono::steady_clock::now();
  // Written in other letter case than the name announced, so the match has to ignore case.
  const DnssdSearch search = SearchAnnouncedPrinters("back OFFICE", nullptr);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(Names(search), std::vector<std::string>{"Back Office"});
  // A search that waited for further answers would use up its whole budget; finishing below it
  // shows that the match ended the search.
  EXPECT_LT(took, kDnssdBudget) << "the search went on after the printer named answered";
  // Two printers are announced, yet a name that matches neither gives an empty list and no
  // substitute.
  EXPECT_EQ(Names(SearchAnnouncedPrinters("Nowhere", nullptr)), std::vector<std::string>{});
}

TEST(DnssdSearch, SeesBothOfTwoPrinters) {
  DnssdNetwork network;
  if (!network.Failure().empty()) GTEST_SKIP() << network.Failure();
  ASSERT_EQ(network.Announce("Front Desk", "application/pdf").Failure(), "");
  // This printer takes another document format than the first: the search lists printers without
  // choosing by format.
  ASSERT_EQ(network.Announce("Back Office", "image/pwg-raster").Failure(), "");
  std::vector<std::string> names = Names(SearchAnnouncedPrinters("", nullptr));
  // Answers may arrive in either order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Back Office", "Front Desk"}));
}

TEST(DnssdSearch, NothingAnnouncedIsNotAMissingDaemon) {
  DnssdNetwork network;
  if (!network.Failure().empty()) GTEST_SKIP() << network.Failure();
  // An empty result has two possible causes, and daemon_missing tells them apart: here avahi runs
  // and has nothing to report.
  const DnssdSearch search = SearchAnnouncedPrinters("", nullptr);
  EXPECT_TRUE(search.printers.empty());
  EXPECT_FALSE(search.daemon_missing);
}

TEST(DnssdSearch, NoAvahiIsAMissingDaemon) {
  // The same search on a network without the daemon: the list is just as empty, but the flag must
  // now be set.
  DnssdNetwork network(DnssdNetwork::Avahi::Absent);
  if (!network.Failure().empty()) GTEST_SKIP() << network.Failure();
  const DnssdSearch search = SearchAnnouncedPrinters("", nullptr);
  EXPECT_TRUE(search.printers.empty());
  EXPECT_TRUE(search.daemon_missing);
}

}  // namespace
}  // namespace quendravil::host
