// The message table and the report's address.

#include "console/errors_and_end.h"

#include <regex>
#include <set>

#include <gtest/gtest.h>

namespace quendravil::console {
namespace {

struct MessageCase {
  int number;
  const char* message;
};

class MessageTable : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageTable, GivesTheMessageOfTheNumber) { EXPECT_EQ(MessageFor(GetParam().number), GetParam().message); }

// The numbers without a message include direct neighbours of known ones, 8 after 7 and 77 after
// 76, so a table that is off by one shows. The number forms the test name, so an entry may not
// repeat one.
INSTANTIATE_TEST_SUITE_P(Numbers, MessageTable,
                         ::testing::Values(MessageCase{5, "Illegal function call"}, MessageCase{7, "Out of memory"},
                                           MessageCase{24, "Device timeout"}, MessageCase{25, "Device fault"},
                                           MessageCase{27, "Out of paper"}, MessageCase{52, "Bad file name or number"},
                                           MessageCase{53, "File not found"}, MessageCase{57, "Device I/O error"},
                                           MessageCase{62, "Input past end of file"}, MessageCase{64, "Bad file name"},
                                           MessageCase{68, "Device unavailable"},
                                           MessageCase{69, "Communication-buffer overflow"},
                                           MessageCase{75, "Path/File access error"}, MessageCase{76, "Path not found"},
                                           // Numbers without a message of their own.
                                           MessageCase{1, "Unprintable error"}, MessageCase{8, "Unprintable error"},
                                           MessageCase{60, "Unprintable error"}, MessageCase{77, "Unprintable error"},
                                           MessageCase{254, "Unprintable error"},
                                           MessageCase{255, "Unprintable error"}),
                         [](const auto& case_info) { return "Error" + std::to_string(case_info.param.number); });

// A default argument is evaluated where the call stands, so the error carries the place of the
// test that calls this, not a place inside it.
RunTimeError RaisedHere(int number, Where where = Where::current()) { return RunTimeError(number, where); }

// regex_match must cover the whole line, so anything before the message or after the address
// fails, a line end included.
TEST(ReportLine, HasTwoBlanksBetweenModuleNameAndAtAndAnUpperCaseHexAddress) {
  const std::string line = ReportLine(RaisedHere(53));
  EXPECT_TRUE(
      std::regex_match(line, std::regex("File not found in module QUENDRA  at address [0-9A-F]{4}:[0-9A-F]{4}")))
      << line;
}

// Both functions return the place inside their own body, whoever calls them. That gives two fixed
// places which can be asked for repeatedly.
Where PlaceA() { return Where::current(); }
Where PlaceB() { return Where::current(); }

TEST(ReportAddress, KeepsTheFirstGroupAndGivesEachCallingPlaceItsOwnSecond) {
  const std::string a = ReportAddress(PlaceA());
  const std::string b = ReportAddress(PlaceB());
  // The first five characters are the four digits and the colon, the same for both places. What
  // follows is the second group, which has to differ.
  EXPECT_EQ(a.substr(0, 5), b.substr(0, 5));
  EXPECT_NE(a.substr(5), b.substr(5));
  EXPECT_EQ(ReportAddress(PlaceA()), a) << "the same place gives the same address every time";
}

TEST(ReportAddress, DiffersForPlacesOnOneLine) {
  // A set drops duplicates, so ten entries at the end prove that no two of the ten calls got the
  // same address.
  std::set<std::string> addresses;
  // Ten call sites on one line, told apart by their columns.
#define QV_PLACE addresses.insert(ReportAddress(Where::current()));
  QV_PLACE QV_PLACE QV_PLACE QV_PLACE QV_PLACE QV_PLACE QV_PLACE QV_PLACE QV_PLACE QV_PLACE
#undef QV_PLACE
      EXPECT_EQ(addresses.size(), 10u);
}

// A start-up message has no module name and no address, just a line end before and after it.
TEST(StartUpReport, IsTheMessageLineOnly) { EXPECT_EQ(StartUpReport("Out of memory"), "\r\nOut of memory\r\n"); }

}  // namespace
}  // namespace quendravil::console
