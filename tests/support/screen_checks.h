#pragma once
// Checks of what a program showed (a VtScreen) and sent (bytes), each giving what
// differs as text for a failure message: "" when nothing does.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "host/terminal/palette.h"
#include "support/pty_harness.h"
#include "support/vt_screen.h"

namespace quendravil::testing {

// The screen comes in frames, a frame in several writes: a test looks once all that
// it expects has come. True as soon as `check` finds nothing wrong (returns "");
// else a failure that names what was still wrong at the deadline, with the screen.
::testing::AssertionResult Eventually(const PtyScreen& screen, const std::function<std::string(const VtScreen&)>& check,
                                      std::chrono::milliseconds timeout = kScreenTimeout);

// PC colour 0-15 as RGB: the VGA text palette, written out here so that a test does
// not take its expectation from the painter's own table.
host::Rgb PcRgb(int colour);

// The report line of a run-time error as it stands on a row: the message, the
// module and an address of two groups of four upper-case hexadecimal digits.
bool IsReportLine(const std::string& row_text, const std::string& message);

// Empty when `text` (code page 437 bytes) stands at (row, column) in PC colour
// `foreground` on `background` (-1: any colour), without the terminal's own blink
// attribute (the screen's blink is the painter's); else what differs.
std::string TextDifference(const VtScreen& screen, int row, int column, std::string_view text, int foreground,
                           int background);

// What differs from rows `first_row` on reading `rows` (each padded with blanks to 80).
std::string RowProblems(const VtScreen& screen, int first_row, const std::vector<std::string>& rows);

// What differs on rows 21 to 24 from the print run's status area (black on cyan: the
// status line as given, the command hint, a notice in magenta, a blank row).
std::string StatusAreaProblems(const VtScreen& screen, std::string_view status_line);

// "" when `actual` is `expected`; else where they part, both sides shown in hex.
std::string Difference(std::string_view expected, std::string_view actual);

}  // namespace quendravil::testing
