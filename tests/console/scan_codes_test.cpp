// The scan codes' names against the user's table of them in the README: the key
// table, the poll and the line editor, and their tests, all take the numbers from
// the names, so a wrong number here would go unseen anywhere else.

#include "console/scan_codes.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quendravil::console {
namespace {

using namespace scan_code;

// Every key the README's table names, by the README's own spelling.
// clang-format off
const std::map<std::string, ScanCode, std::less<>> kNamedKeys = {
    {"Ctrl-@", kCtrl2},        {"Ctrl-2", kCtrl2},         {"Ctrl-Space", kCtrl2},     {"Shift-Tab", kShiftTab},
    {"Alt-Q", kAltQ},          {"Alt-W", kAltW},           {"Alt-E", kAltE},           {"Alt-R", kAltR},
    {"Alt-T", kAltT},          {"Alt-Y", kAltY},           {"Alt-U", kAltU},           {"Alt-I", kAltI},
    {"Alt-O", kAltO},          {"Alt-P", kAltP},           {"Alt-A", kAltA},           {"Alt-S", kAltS},
    {"Alt-D", kAltD},          {"Alt-F", kAltF},           {"Alt-G", kAltG},           {"Alt-H", kAltH},
    {"Alt-J", kAltJ},          {"Alt-K", kAltK},           {"Alt-L", kAltL},           {"Alt-Z", kAltZ},
    {"Alt-X", kAltX},          {"Alt-C", kAltC},           {"Alt-V", kAltV},           {"Alt-B", kAltB},
    {"Alt-N", kAltN},          {"Alt-M", kAltM},           {"Alt-1", kAlt1},           {"Alt-2", kAlt2},
    {"Alt-3", kAlt3},          {"Alt-4", kAlt4},           {"Alt-5", kAlt5},           {"Alt-6", kAlt6},
    {"Alt-7", kAlt7},          {"Alt-8", kAlt8},           {"Alt-9", kAlt9},           {"Alt-0", kAlt0},
    {"Alt-minus", kAltMinus},  {"Alt-equals", kAltEquals}, {"F1", kF1},                {"F2", kF2},
    {"F3", kF3},               {"F4", kF4},                {"F5", kF5},                {"F6", kF6},
    {"F7", kF7},               {"F8", kF8},                {"F9", kF9},                {"F10", kF10},
    {"F11", kF11},             {"F12", kF12},              {"Shift-F1", kShiftF1},     {"Shift-F2", kShiftF2},
    {"Shift-F3", kShiftF3},    {"Shift-F4", kShiftF4},     {"Shift-F5", kShiftF5},     {"Shift-F6", kShiftF6},
    {"Shift-F7", kShiftF7},    {"Shift-F8", kShiftF8},     {"Shift-F9", kShiftF9},     {"Shift-F10", kShiftF10},
    {"Shift-F11", kShiftF11},  {"Shift-F12", kShiftF12},   {"Ctrl-F1", kCtrlF1},       {"Ctrl-F2", kCtrlF2},
    {"Ctrl-F3", kCtrlF3},      {"Ctrl-F4", kCtrlF4},       {"Ctrl-F5", kCtrlF5},       {"Ctrl-F6", kCtrlF6},
    {"Ctrl-F7", kCtrlF7},      {"Ctrl-F8", kCtrlF8},       {"Ctrl-F9", kCtrlF9},       {"Ctrl-F10", kCtrlF10},
    {"Ctrl-F11", kCtrlF11},    {"Ctrl-F12", kCtrlF12},     {"Alt-F1", kAltF1},         {"Alt-F2", kAltF2},
    {"Alt-F3", kAltF3},        {"Alt-F4", kAltF4},         {"Alt-F5", kAltF5},         {"Alt-F6", kAltF6},
    {"Alt-F7", kAltF7},        {"Alt-F8", kAltF8},         {"Alt-F9", kAltF9},         {"Alt-F10", kAltF10},
    {"Alt-F11", kAltF11},      {"Alt-F12", kAltF12},       {"Home", kHome},            {"Up", kUp},
    {"PgUp", kPgUp},           {"Left", kLeft},            {"Right", kRight},          {"End", kEnd},
    {"Down", kDown},           {"PgDn", kPgDn},            {"Ins", kIns},              {"Del", kDel},
    {"Ctrl-Left", kCtrlLeft},  {"Ctrl-Right", kCtrlRight}, {"Ctrl-End", kCtrlEnd},     {"Ctrl-PgDn", kCtrlPgDn},
    {"Ctrl-Home", kCtrlHome},  {"Ctrl-PgUp", kCtrlPgUp},
};
// clang-format on

constexpr std::string_view kEllipsis = " \u2026 ";

// Strips blanks only, so a tab stays. For "  F1 " the first kept index is 2 and the last is 3,
// which makes a length of 2.
std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  // Empty or all-blank text has to leave here, because substr throws when its start is npos.
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// The separator is a comma and a blank together, so a comma without a blank stays inside its part.
// In "59, 60" the comma is at 2 and the next part starts at 4. Empty text gives one empty part, so
// the result has at least one element.
std::vector<std::string> SplitOnCommas(std::string_view text) {
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(", ", start);
    // After the last separator comma is npos, and the count then reaches far past the text; substr
    // cuts it to what is left.
    parts.push_back(Trim(text.substr(start, comma - start)));
    if (comma == std::string_view::npos) return parts;
    start = comma + 2;
  }
}

// The keys between two of a row, both named: "F1 … F10" counts up, "Alt-Q … Alt-P"
// runs along the letter row of the keyboard that holds both.
std::vector<std::string> KeysFromTo(const std::string& first, const std::string& last) {
  // The name without its trailing digits: "Shift-F10" gives "Shift-F". A name that does not end in
  // a digit comes back whole, and the size comparisons below use that to tell numbered keys from
  // letter keys.
  const auto head = [](const std::string& key) { return key.substr(0, key.find_last_not_of("0123456789") + 1); };
  std::vector<std::string> keys;
  if (head(first) == head(last) && head(first).size() < first.size() && head(last).size() < last.size()) {
    const int from = std::atoi(first.c_str() + head(first).size());
    const int to = std::atoi(last.c_str() + head(last).size());
    // Both ends are included, so F1 to F10 gives ten keys; a first number above the last gives
    // none.
    for (int n = from; n <= to; ++n) keys.push_back(head(first) + std::to_string(n));
    return keys;
  }
  // A letter range varies in the last character alone: "Alt-Q" leaves the prefix "Alt-". Both
  // names must be non-empty here, since their last characters are read.
  const std::string prefix = first.substr(0, first.size() - 1);
  // No letter stands in two rows, so at most one row adds keys. Ends in different rows or with
  // different prefixes give an empty list. Q is at 0 and P at 9 of the first row, which makes ten
  // keys.
  for (const std::string_view row : {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"}) {
    const std::size_t from = row.find(first.back());
    const std::size_t to = row.find(last.back());
    if (last.substr(0, last.size() - 1) != prefix || from == std::string_view::npos || to == std::string_view::npos) {
      continue;
    }
    for (std::size_t i = from; i <= to; ++i) keys.push_back(prefix + row[i]);
  }
  return keys;
}

std::vector<std::string> KeysOfCell(std::string cell) {
  // Remarks in parentheses go before the split, because a comma inside one would cut a key in two.
  // The blank before the parenthesis goes too: "Up (a, b), Down" becomes "Up, Down".
  for (std::size_t open; (open = cell.find(" (")) != std::string::npos;)
    cell.erase(open, cell.find(')', open) - open + 1);
  std::vector<std::string> keys;
  for (const std::string& part : SplitOnCommas(cell)) {
    const std::size_t between = part.find(kEllipsis);
    if (between == std::string::npos) {
      keys.push_back(part);
      continue;
    }
    // The second name starts kEllipsis.size() bytes on, not three characters on, because the
    // ellipsis takes several bytes in UTF-8.
    for (std::string& key : KeysFromTo(part.substr(0, between), part.substr(between + kEllipsis.size()))) {
      keys.push_back(std::move(key));
    }
  }
  return keys;
}

// The codes keep the order of the cell, as the caller pairs them with keys by position. "59, 61 …
// 63" gives 59, 61, 62, 63.
std::vector<int> CodesOfCell(const std::string& cell) {
  std::vector<int> codes;
  for (const std::string& part : SplitOnCommas(cell)) {
    const std::size_t between = part.find(kEllipsis);
    // atoi stops at the first character that is no digit, so "61 … 63" reads as 61 without being
    // cut first. Text that starts with no number reads as 0.
    const int first = std::atoi(part.c_str());
    const int last = between == std::string::npos ? first : std::atoi(part.c_str() + between + kEllipsis.size());
    for (int code = first; code <= last; ++code) codes.push_back(code);
  }
  return codes;
}

// The README's rows of keys without a character, each key with its code.
std::vector<std::pair<std::string, int>> DocumentedScanCodes() {
  // If the file cannot be opened, both loops below end at once and the result is empty, which the
  // test asserts against.
  std::ifstream readme(std::string(QUENDRAVIL_SOURCE_DIR) + "/README.md");
  std::vector<std::pair<std::string, int>> documented;
  std::string line;
  while (std::getline(readme, line) && !line.starts_with("### Keys without a character")) {}
  bool in_table = false;
  while (std::getline(readme, line)) {
    // Text between the heading and the table is passed over, and the first line after the table
    // ends the reading, so later tables are not mixed in.
    if (!line.starts_with("|")) {
      if (in_table) break;
      continue;
    }
    in_table = true;
    // In "| F1 | 59 |" the middle bar is at 5 and the last at 10, so the cells are " F1 " and " 59
    // " before trimming.
    const std::size_t middle = line.find('|', 1);
    const std::string keys_cell = Trim(line.substr(1, middle - 1));
    const std::string codes_cell = Trim(line.substr(middle + 1, line.rfind('|') - middle - 1));
    if (keys_cell == "Terminal key" || keys_cell.starts_with("---")) continue;
    const std::vector<std::string> keys = KeysOfCell(keys_cell);
    const std::vector<int> codes = CodesOfCell(codes_cell);
    // One code may serve a whole row of keys, as kCtrl2 does for its three names; otherwise the
    // counts must match. A bad row is reported and left out, and the rows after it are still
    // checked.
    if (codes.size() != 1 && codes.size() != keys.size()) {
      ADD_FAILURE() << "a row whose keys and codes do not pair up: " << line;
      continue;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) documented.emplace_back(keys[i], codes[codes.size() == 1 ? 0 : i]);
  }
  return documented;
}

// The check runs both ways: each documented key must have a name with the same code, and each name
// must be documented.
TEST(ScanCodes, EveryNameHasTheCodeTheReadmeGivesItsKey) {
  const auto documented = DocumentedScanCodes();
  ASSERT_FALSE(documented.empty()) << "no table of keys without a character in the README";
  std::set<std::string, std::less<>> seen;
  for (const auto& [key, code] : documented) {
    const auto named = kNamedKeys.find(key);
    if (named == kNamedKeys.end()) {
      ADD_FAILURE() << "the README gives " << key << " code " << code << ", which has no name";
      continue;
    }
    EXPECT_EQ(int{named->second}, code) << key;
    // A key with a wrong code is entered too, so it is reported once and not also as lacking from
    // the table.
    seen.insert(key);
  }
  for (const auto& [key, code] : kNamedKeys) EXPECT_TRUE(seen.contains(key)) << key << " is not in the README's table";
}

// The one reported code that no terminal key gives, so the README's table lacks it.
TEST(ScanCodes, CtrlPrtScIsThePcsCode) { EXPECT_EQ(int{kCtrlPrtSc}, 114); }

}  // namespace
}  // namespace quendravil::console
