/*
 * Compares screen cells, whole rows and byte strings with what a test wants and puts the
 * mismatches into words. The checks judge the screen as it stands and do not wait; Eventually
 * wraps such a check and repeats it until it finds nothing wrong or time runs out. Colours are
 * compared as RGB through PcRgb, so a colour sent as an index and one sent directly pass alike if
 * they resolve to the same value.
 */
#include "support/screen_checks.h"

#include <cstdint>
#include <cstdio>
#include <regex>

namespace quendravil::testing {

::testing::AssertionResult Eventually(const PtyScreen& screen, const std::function<std::string(const VtScreen&)>& check,
                                      std::chrono::milliseconds timeout) {
  std::string problem;
  // Each try overwrites problem, so after a timeout it holds the last complaint. The dump is taken
  // afterwards and may already show a later screen than the one complained of.
  if (screen.WaitFor([&](const VtScreen& s) { return (problem = check(s)).empty(); }, timeout)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << problem << "\n" << screen.Dump();
}

host::Rgb PcRgb(int colour) {
  static constexpr host::Rgb kPalette[16] = {
      {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
      {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
      {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
      {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
  };
  // Only the low four bits count: 16 gives colour 0 and -1 would give 15, so callers must sort out
  // a negative "any colour" before they call.
  return kPalette[colour & 15];
}

bool IsReportLine(const std::string& row_text, const std::string& message) {
  static const std::regex kLocation(" in module QUENDRA  at address [0-9A-F]{4}:[0-9A-F]{4} *");
  // The message is compared literally, so characters special to a regex need no escaping in it.
  // The pattern must then match all the rest of the row, whose padding the trailing " *" takes up:
  // "1A2F:0040" passes, "1a2f:0040" does not.
  return row_text.starts_with(message) && std::regex_match(row_text.substr(message.size()), kLocation);
}

std::string TextDifference(const VtScreen& screen, int row, int column, std::string_view text, int foreground,
                           int background) {
  auto hex = [](const host::Rgb& rgb) {
    char shown[8];
    std::snprintf(shown, sizeof shown, "%02X%02X%02X", rgb.red, rgb.green, rgb.blue);
    return std::string(shown);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int at = column + static_cast<int>(i);
    const ScreenCell cell = screen.Cell(row, at);
    const std::string where = "row " + std::to_string(row) + " column " + std::to_string(at) + ": ";
    // A glyph outside the code page has no cp437 value and so counts as a mismatch. The cast keeps
    // bytes from 0x80 up from comparing as negative numbers.
    if (cell.cp437 != static_cast<std::uint8_t>(text[i])) {
      return where + "wanted \"" + std::string(text) + "\" from column " + std::to_string(column) + ", row reads \"" +
             screen.RowText(row) + "\"";
    }
    if (foreground >= 0 && cell.foreground != PcRgb(foreground)) {
      return where + "foreground " + hex(cell.foreground) + ", wanted " + hex(PcRgb(foreground));
    }
    if (background >= 0 && cell.background != PcRgb(background)) {
      return where + "background " + hex(cell.background) + ", wanted " + hex(PcRgb(background));
    }
    if (cell.blink) return where + "carries the terminal's blink attribute";
  }
  return {};
}

std::string RowProblems(const VtScreen& screen, int first_row, const std::vector<std::string>& rows) {
  std::string problems;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int row = first_row + static_cast<int>(i);
    std::string wanted = rows[i];
    // This pads short rows but also cuts long ones, so whatever an expectation holds past column
    // 80 is not compared.
    wanted.resize(80, ' ');
    const std::string shown = screen.RowText(row);
    if (shown != wanted) {
      problems += "row " + std::to_string(row) + " reads \"" + shown + "\", not \"" + wanted + "\"\n";
    }
  }
  return problems;
}

std::string StatusAreaProblems(const VtScreen& screen, std::string_view status_line) {
  const std::string hint = "   Commands:      To stop printing, press 'S'. To pause print, press 'P'.";
  std::string problems = RowProblems(screen, 21, {std::string(status_line), hint}) + RowProblems(screen, 24, {""});
  const std::string notice = screen.RowText(23);
  // The wording of the notice is left open; it must only be there and leave the last column blank.
  // On 80 columns, 79 characters pass and 80 do not.
  if (notice.find_first_not_of(' ') == std::string::npos || notice.back() != ' ') {
    problems += "row 23 holds no notice of fewer than 80 characters: \"" + notice + "\"\n";
  }
  for (int row = 21; row <= 24; ++row) {
    const host::Rgb ink = PcRgb(row == 23 ? 5 : 0);
    for (int column = 1; column <= 80; ++column) {
      const ScreenCell cell = screen.Cell(row, column);
      // A blank shows no ink, so its foreground is ignored, while its background still counts. The
      // break below keeps it to one complaint per row.
      if (cell.background != PcRgb(3) || (cell.code_point != U' ' && cell.foreground != ink)) {
        problems += "row " + std::to_string(row) + " column " + std::to_string(column) + " has the wrong colours\n";
        break;
      }
    }
  }
  return problems;
}

std::string Difference(std::string_view expected, std::string_view actual) {
  if (expected == actual) return "";
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  auto hex = [at](std::string_view bytes) {
    // The window runs from 16 bytes before the difference to 31 after it: for offset 100, bytes 84
    // to 131, with "[" before byte 100. Near the start it begins at 0, as the unsigned subtraction
    // would wrap. When one side is a prefix of the other, the shorter shows no bracket.
    const std::size_t from = at < 16 ? 0 : at - 16;
    std::string shown;
    char text[4];
    for (std::size_t i = from; i < bytes.size() && i < at + 32; ++i) {
      std::snprintf(text, sizeof text, i == at ? "[%02x" : " %02x", static_cast<unsigned char>(bytes[i]));
      shown += text;
    }
    return shown;
  };
  return "the bytes part at offset " + std::to_string(at) + " (expected " + std::to_string(expected.size()) +
         " bytes, got " + std::to_string(actual.size()) + ")\n  expected:" + hex(expected) +
         "\n  got:     " + hex(actual);
}

}  // namespace quendravil::testing
