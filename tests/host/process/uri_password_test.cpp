// A printer address's password never reaches the text a person reads: the cases of
// where an address stands in a diagnostic, what ends its authority, and what is no
// address of ours.

#include "host/process/uri_password.h"

#include <string>

#include <gtest/gtest.h>

namespace quendravil::host {
namespace {

struct MaskCase {
  const char* name;
  std::string text;
  std::string shown;
};

void PrintTo(const MaskCase& test, std::ostream* out) { *out << test.name; }

class WithoutPasswordsTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(WithoutPasswordsTest, ShowsTheUserAndHidesThePassword) {
  EXPECT_EQ(WithoutPasswords(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WithoutPasswordsTest,
    ::testing::Values(
        MaskCase{"Ipp", "ipp://user:secret@host/ipp/print", "ipp://user:***@host/ipp/print"},
        MaskCase{"IppsWithPort", "ipps://ann:pw@10.0.0.7:8631/ipp/print", "ipps://ann:***@10.0.0.7:8631/ipp/print"},
        MaskCase{"Socket", "socket://ann:pw@10.0.0.5:9100", "socket://ann:***@10.0.0.5:9100"},
        MaskCase{"InADiagnostic",
                 "Device unavailable (error 68): LPT1 ipp://user:secret@host/ipp/print: host port 631: refused",
                 "Device unavailable (error 68): LPT1 ipp://user:***@host/ipp/print: host port 631: refused"},
        MaskCase{"NoPathBeforeTheReason", "LPT1 socket://u:p@h: the printer reset the connection",
                 "LPT1 socket://u:***@h: the printer reset the connection"},
        MaskCase{"AtSignInThePassword", "ipp://user:p@ss@host/x", "ipp://user:***@host/x"},
        MaskCase{"PercentEncoded", "ipp://user:p%40ss@host/", "ipp://user:***@host/"},
        MaskCase{"SchemeInCapitals", "IPP://user:secret@host/", "IPP://user:***@host/"},
        MaskCase{"UserWithoutPassword", "ipp://user@host/ipp", "ipp://user@host/ipp"},
        MaskCase{"EmptyPassword", "ipp://user:@host/", "ipp://user:***@host/"},
        MaskCase{"PortWithoutUser", "ipp://host:631/printers/a@b", "ipp://host:631/printers/a@b"},
        MaskCase{"AtSignInTheQuery", "ipp://host:631?who=a:b@c", "ipp://host:631?who=a:b@c"},
        MaskCase{"TwoAddresses", "'ipp://a:1@h' and 'socket://b:2@k'", "'ipp://a:***@h' and 'socket://b:***@k'"},
        MaskCase{"OtherSchemesAlone", "http://a:b@h/ and xipp://a:b@h/", "http://a:b@h/ and xipp://a:b@h/"},
        MaskCase{"SchemeAtTheEnd", "LPT1 ipp://", "LPT1 ipp://"},
        MaskCase{"NoAddress", "File not found (error 53): C:\\X.TXT", "File not found (error 53): C:\\X.TXT"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quendravil::host
