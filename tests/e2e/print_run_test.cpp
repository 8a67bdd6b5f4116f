// The print run of the built program: what reaches LPT1 byte for byte, the echo
// and status area on the screen, the stop and pause keys, a listed file missing.
//
// The expected printer streams are written out piece by piece: each line and its CR
// LF, the automatic line end after 80 printing bytes, the form feed line after each
// file. Where a test looks at the screen in the middle of a file, the program is
// held there: by a pause typed ahead into the keyboard's buffer (one key is taken
// before each file and one after each line), or by a printer whose pipe the test
// stops reading (HeldPrinter).

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/held_printer.h"
#include "support/quendravil_run.h"

namespace quendravil::testing {
namespace {

using namespace std::string_literals;

constexpr const char* kFarewell = "Quendravil terminated normally. Thanks for trying shareware!";
constexpr const char* kCompletion = "Quendravil jobs completed ... press any key to exit.";
constexpr const char* kPauseLine = " You have paused printing... press any key when ready to restart printing.";
const std::string kFormFeedLine = "\f\r\n";

std::string Padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

std::string Repeat(char byte, std::size_t count) { return std::string(count, byte); }

// "Report line 07"-like lines (three digits from 100 on), the same text in the file
// and at the printer.
std::string NumberedLine(const std::string& stem, int number) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%02d", number);
  return stem + " " + digits;
}

// The same with three digits always, for lines of one length.
std::string NumberedLine3(const std::string& stem, int number) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", number);
  return stem + " " + digits;
}

std::string ControlFile(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += name + "\r\n";
  return text;
}

// --- What the printer receives ---------------------------------------------------

struct BatchCase {
  const char* name;
  std::map<std::string, std::string> files;  // CONTROL.FIL among them
  std::string expected;                      // everything LPT1 receives
};

std::string LongFile() {
  std::string text;
  for (int n = 1; n <= 25; ++n) text += NumberedLine("Line", n) + " of LONG.TXT\r\n";
  return text;
}

BatchCase MixedBatch() {
  const std::string report = "Quarterly report\r\nNet result: 42\r\n";
  const std::string controls = Repeat('W', 100) + "\r\n"s + "Tab\there\r\n" + "Page\fbreak\r\n" + "Bell\a!\r\n" +
                               "Esc\x1b[2J\x1b[H\r\n" + "N\0U\0L\r\n"s + "High \x80\xb0\xe9\xff\r\n" +
                               "End\x1aNever printed\r\n";
  BatchCase batch{"MixedBatch",
                  {{"CONTROL.FIL", ControlFile({"REPORT.TXT", "EMPTY.TXT", "LONG.TXT", "CONTROLS.TXT", "REPORT.TXT"})},
                   {"REPORT.TXT", report},
                   {"EMPTY.TXT", ""},
                   {"LONG.TXT", LongFile()},
                   {"CONTROLS.TXT", controls}},
                  ""};
  std::string& out = batch.expected;
  out +=
      "Quarterly report\r\n"
      "Net result: 42\r\n" +
      kFormFeedLine;                                           // REPORT.TXT
  out += kFormFeedLine;                                        // EMPTY.TXT: its form feed only
  out += LongFile() + kFormFeedLine;                           // LONG.TXT, CR LF lines as they were
  out += Repeat('W', 80) + "\r\n" + Repeat('W', 20) + "\r\n";  // folded after 80 printing bytes
  out += "Tab\there\r\n";                                      // TAB unchanged and not counted
  out += "Page\fbreak\r\n";
  out += "Bell\a!\r\n";
  out += "Esc\x1b[2J\x1b[H\r\n";
  out += "NUL\r\n";  // NUL dropped on reading
  out += "High \x80\xb0\xe9\xff\r\n";
  out += "End\r\n";  // 1Ah ends the file's data
  out += kFormFeedLine;
  out +=
      "Quarterly report\r\n"
      "Net result: 42\r\n" +
      kFormFeedLine;  // listed twice, printed twice
  return batch;
}

BatchCase FoldRules() {
  const std::string file = Repeat('a', 79) + "\r\n" + Repeat('b', 80) + "\r\n" + Repeat('c', 81) + "\r\n" +
                           Repeat('d', 160) + "\r\n" + "\t\t" + Repeat('e', 80) + "\r\n" + Repeat('f', 40) + "\b" +
                           Repeat('f', 41) + "\r\n" + Repeat('\xdb', 80) + "\r\n" + "\r\n";
  BatchCase batch{"FoldAfterEightyPrintingBytes", {{"CONTROL.FIL", ControlFile({"FOLD.TXT"})}, {"FOLD.TXT", file}}, ""};
  std::string& out = batch.expected;
  out += Repeat('a', 79) + "\r\n";
  out += Repeat('b', 80) + "\r\n" + "\r\n";  // 80 bytes: an empty printer line follows
  out += Repeat('c', 80) + "\r\n" + "c" + "\r\n";
  out += Repeat('d', 80) + "\r\n" + Repeat('d', 80) + "\r\n" + "\r\n";
  out += "\t\t" + Repeat('e', 80) + "\r\n" + "\r\n";                  // the TABs take no column
  out += Repeat('f', 40) + "\b" + Repeat('f', 41) + "\r\n" + "\r\n";  // BS takes one back: 80 after all
  out += Repeat('\xdb', 80) + "\r\n" + "\r\n";                        // bytes above 7Fh are printing bytes
  out += "\r\n";                                                      // an empty line
  out += kFormFeedLine;
  return batch;
}

BatchCase LineEnds() {
  BatchCase batch{"LinesAsTheFileEndsThem",
                  {{"CONTROL.FIL", ControlFile({"ENDS.TXT", "EOFFIRST.TXT", "LAST.TXT"})},
                   {"ENDS.TXT", "A\r\nB\rC\r\r\nD\nE\r\nF"},
                   {"EOFFIRST.TXT",
                    "\x1a"
                    "after the end\r\n"},
                   {"LAST.TXT", "Z\r\n\x1a"}},
                  ""};
  std::string& out = batch.expected;
  out += "A\r\n";
  out += "B\r\n";  // a lone CR ends the line
  out += "C\r\n";  // CR, then a CR that ends an empty line
  out += "\r\n";
  out += "D\nE\r\n";  // an LF alone stays in the line, sent as it is
  out += "F\r\n";     // a last line without a line end
  out += kFormFeedLine;
  out += kFormFeedLine;  // a first byte of 1Ah: no line at all
  out += "Z\r\n" + kFormFeedLine;
  return batch;
}

void PrintTo(const BatchCase& batch, std::ostream* out) { *out << batch.name; }

class PrintedStream : public ::testing::TestWithParam<BatchCase> {};

TEST_P(PrintedStream, ReachesThePrinterByteForByte) {
  const BatchCase& batch = GetParam();
  QuendravilRun run;
  for (const auto& [name, bytes] : batch.files) run.WriteFile(name, bytes);
  run.Start();
  run.SelectControlFile("control.fil");
  FinishAtTheCompletionScreen(run);
  EXPECT_EQ(Difference(batch.expected, run.PrinterBytes()), "");
}

INSTANTIATE_TEST_SUITE_P(Batches, PrintedStream, ::testing::Values(MixedBatch(), FoldRules(), LineEnds()),
                         [](const auto& test) { return std::string(test.param.name); });

// The same stream, whatever stands behind LPT1: a file that already holds something
// is appended to; a command gets it on its standard input and has finished with it
// when the program ends.
struct PortCase {
  const char* name;
  std::string lpt1;     // empty: the run's file lpt1.out
  std::string output;   // the file, in the run's directory, where the stream lands
  std::string already;  // what that file holds before the run
};

void PrintTo(const PortCase& port, std::ostream* out) { *out << port.name; }

class PrinterPort : public ::testing::TestWithParam<PortCase> {};

TEST_P(PrinterPort, GetsTheSameStream) {
  const PortCase& port = GetParam();
  QuendravilRun run({.lpt1 = port.lpt1, .environment = {}, .shell_command = {}});
  if (!port.already.empty()) run.WriteFile(port.output, port.already);
  run.WriteFile("CONTROL.FIL", ControlFile({"A.TXT", "B.TXT"}));
  run.WriteFile("A.TXT", "Alpha\r\n" + Repeat('a', 85) + "\r\n");
  run.WriteFile("B.TXT", "Beta\tTab\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  FinishAtTheCompletionScreen(run);
  const std::string expected = port.already + "Alpha\r\n" + Repeat('a', 80) + "\r\n" + Repeat('a', 5) + "\r\n" +
                               kFormFeedLine + "Beta\tTab\r\n" + kFormFeedLine;
  EXPECT_EQ(Difference(expected, ReadAll(run.Dir() / port.output)), "");
}

INSTANTIATE_TEST_SUITE_P(Lpt1, PrinterPort,
                         ::testing::Values(PortCase{"FileAlreadyHoldingAJob", "", "lpt1.out", "EARLIER JOB\r\n\f\r\n"},
                                           PortCase{"Command", "|cat > piped.out", "piped.out", ""}),
                         [](const auto& test) { return std::string(test.param.name); });

// --- The screen while a file prints ----------------------------------------------

std::string ReportLine(int n) {
  // Line 10 fills its row: the pause blanks only columns 1 to 79.
  if (n == 10) return "Report line 10" + Repeat('-', 65) + "|";
  return NumberedLine("Report line", n);
}

// The pause line in bright white on black, on row 11.
std::string PauseLineProblems(const VtScreen& screen) {
  std::string problems = RowProblems(screen, 11, {kPauseLine});
  if (screen.Cell(11, 2).foreground != PcRgb(15) || screen.Cell(11, 2).background != PcRgb(0)) {
    problems += "the pause line is not bright white on black\n";
  }
  return problems;
}

TEST(PrintRun, PauseBlanksRowsTenToTwelveAndAnyKeyResumesEvenS) {
  constexpr int kLines = 18;
  std::string report;
  std::string report_printed;
  for (int n = 1; n <= kLines; ++n) {
    report += ReportLine(n) + "\r\n";
    report_printed += ReportLine(n) + (n == 10 ? "\r\n\r\n" : "\r\n");
  }
  const std::string status = "   Printing: REPORT.TXT which is  1  of  3 to print.";
  QuendravilRun run;
  run.WriteFile("CONTROL.FIL", ControlFile({"REPORT.TXT", "NOTES.TXT", "REPORT.TXT"}));
  run.WriteFile("REPORT.TXT", report);
  run.WriteFile("NOTES.TXT", "Notes\r\n");
  run.Start();
  // The ready key; x, taken before the first file; after lines 1 to 11 keys that do
  // nothing here (Ctrl-C and F1 among them); p after line 12.
  run.SelectControlFile("control.fil",
                        " xa\x03"
                        "c\x1bOP"
                        "efghijkp");
  auto& screen = run.Screen();

  std::vector<std::string> echo;
  for (int row = 1; row <= 9; ++row) echo.push_back(ReportLine(row));
  echo.push_back(Repeat(' ', 79) + "|");  // column 80 keeps what it showed
  echo.push_back(kPauseLine);
  for (int row = 12; row <= 20; ++row) echo.push_back("");
  ASSERT_TRUE(Eventually(screen, [&](const VtScreen& s) {
    std::string problems = RowProblems(s, 1, echo) + PauseLineProblems(s) + StatusAreaProblems(s, status);
    if (s.Cell(1, 1).foreground != PcRgb(14) || s.Cell(1, 1).background != PcRgb(0)) {
      problems += "the echo is not yellow on black\n";
    }
    return problems;
  }));
  EXPECT_FALSE(screen.Cursor().visible);
  // Paused: nothing beyond line 12 has gone to the printer.
  std::string through_12;
  for (int n = 1; n <= 12; ++n) through_12 += ReportLine(n) + (n == 10 ? "\r\n\r\n" : "\r\n");
  EXPECT_EQ(Difference(through_12, run.PrinterBytes()), "");

  // S at the pause resumes; a, b and c after lines 13 to 15, p after line 16 pauses
  // again. Line 13 went on row 12, under the pause line, the echo on from there.
  screen.Type("Sabcp");
  echo[12] = ReportLine(14);
  echo[13] = ReportLine(15);
  echo[14] = ReportLine(16);
  EXPECT_TRUE(Eventually(screen, [&](const VtScreen& s) {
    return RowProblems(s, 1, echo) + PauseLineProblems(s) + StatusAreaProblems(s, status);
  }));

  screen.Type("q");
  FinishAtTheCompletionScreen(run);
  const std::string expected =
      report_printed + kFormFeedLine + "Notes\r\n" + kFormFeedLine + report_printed + kFormFeedLine;
  EXPECT_EQ(Difference(expected, run.PrinterBytes()), "");
}

TEST(PrintRun, ControlCharactersShowTheirGlyphsAndReachThePrinterUnchanged) {
  const std::vector<std::string> lines = {
      "Esc\x1b[2J\x1b[Hclears nothing",       // ESC shows as a glyph: the terminal is not cleared
      "Glyphs \x01\x02\x08\x0e\x12\x1b\x7f",  // codes the screen shows as they are
      "High \x80\xb0\xc9\xcd\xbb\xe9\xfe",
      "Tab:\tX",          // a TAB moves on to column 9
      "Lone LF:\nshown",  // an LF in a line is a new line on the screen
      "Bell\a!",
      "Form feed\fafter it",  // FF clears the echo area
      "Last\x1a"
      "never read",
  };
  std::string file;
  for (const auto& line : lines) file += line + "\r\n";
  const std::string status = "   Printing: CTRL.TXT which is  1  of  1 to print.";
  QuendravilRun run;
  run.WriteFile("CONTROL.FIL", ControlFile({"CTRL.TXT"}));
  run.WriteFile("CTRL.TXT", file);
  run.Start();
  // The ready key, x before the file, a to d after lines 1 to 4, p after line 5.
  run.SelectControlFile("control.fil", " xabcdp");
  auto& screen = run.Screen();
  ASSERT_TRUE(Eventually(screen, [&](const VtScreen& s) {
    return RowProblems(s, 1,
                       {"Esc\x1b[2J\x1b[Hclears nothing", "Glyphs \x01\x02\x08\x0e\x12\x1b\x7f",
                        "High \x80\xb0\xc9\xcd\xbb\xe9\xfe", "Tab:    X", "Lone LF:", "shown", "", "", ""}) +
           PauseLineProblems(s) + StatusAreaProblems(s, status);
  }));

  // On: the bell of line 6, then line 7's form feed; p after line 7 pauses again.
  const int bells = screen.BellCount();
  screen.Type("qap");
  std::vector<std::string> echo = {"after it", "", "", "", "", "", "", "", "", "", kPauseLine};
  echo.resize(20);
  EXPECT_TRUE(
      Eventually(screen, [&](const VtScreen& s) { return RowProblems(s, 1, echo) + StatusAreaProblems(s, status); }));
  EXPECT_GT(screen.BellCount(), bells);

  screen.Type("q");
  FinishAtTheCompletionScreen(run);
  const std::string expected =
      "Esc\x1b[2J\x1b[Hclears nothing\r\n"
      "Glyphs \x01\x02\x08\x0e\x12\x1b\x7f\r\n"
      "High \x80\xb0\xc9\xcd\xbb\xe9\xfe\r\n"
      "Tab:\tX\r\n"
      "Lone LF:\nshown\r\n"
      "Bell\a!\r\n"
      "Form feed\fafter it\r\n"
      "Last\r\n"
      "\f\r\n";
  EXPECT_EQ(Difference(expected, run.PrinterBytes()), "");
}

// The printer's pipe of one page has no more room in line 10 of LONG.TXT (the echo
// area not yet full) and, emptied, in line 196 (long since scrolling).
std::string PadFile() {
  std::string text;
  for (int n = 1; n <= 54; ++n) text += NumberedLine("Pad", n) + Repeat('.', 64) + "\r\n";  // 72 bytes a line
  return text;
}

std::string LongLine(int n) { return NumberedLine3("Line", n) + " of LONG.TXT"; }  // 22 bytes with CR LF

TEST(PrintRun, EchoScrollsInsideRowsOneToTwentyAndTheStatusAreaNeverMoves) {
  constexpr int kLongLines = 250;
  constexpr std::size_t kLineBytes = 22;
  std::string long_file;
  for (int n = 1; n <= kLongLines; ++n) long_file += LongLine(n) + "\r\n";
  TempDir fifo_dir;
  HeldPrinter printer(fifo_dir / "lpt1");
  QuendravilRun run({.lpt1 = printer.Path(), .environment = {}, .shell_command = {}});
  run.WriteFile("CONTROL.FIL", ControlFile({"PAD.TXT", "LONG.TXT"}));
  run.WriteFile("PAD.TXT", PadFile());
  run.WriteFile("LONG.TXT", long_file);
  const std::string pad_printed = PadFile() + kFormFeedLine;
  const std::string status = "   Printing: LONG.TXT which is  2  of  2 to print.";

  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();
  // Between the holds, every state of the screen that comes in is looked at: the
  // echo never reaches the status rows, the status area never moves into the echo.
  std::atomic<bool> printed{false};
  std::string moved;
  std::thread watcher([&] {
    screen.WaitFor(
        [&](const VtScreen& s) {
          for (int row = 1; row <= 24 && moved.empty(); ++row) {
            const std::string text = s.RowText(row);
            const bool echo = text.starts_with("Line ") || text.starts_with("Pad ");
            const bool status_area =
                text.find("Printing:") != std::string::npos || text.find("Commands:") != std::string::npos;
            if ((row <= 20 && status_area) || (row > 20 && echo)) moved = "row " + std::to_string(row) + ": " + text;
          }
          return printed.load();
        },
        std::chrono::seconds(60));
  });
  struct StopWatching {
    std::atomic<bool>& printed;
    std::thread& watcher;
    ~StopWatching() {
      printed = true;
      if (watcher.joinable()) watcher.join();
    }
  } stop_watching{printed, watcher};
  std::vector<int> held_lines;
  for (int hold = 1; hold <= 2; ++hold) {
    const std::size_t offset = printer.HoldNext(kLineBytes);
    ASSERT_GT(offset, pad_printed.size()) << screen.Dump();
    // The line in hand has been echoed; the cursor stands below it.
    const int line = static_cast<int>((offset - pad_printed.size()) / kLineBytes) + 1;
    held_lines.push_back(line);
    SCOPED_TRACE("held at line " + std::to_string(line));
    const int first_shown = std::max(1, line - 18);
    std::vector<std::string> echo;
    for (int shown = first_shown; shown < first_shown + 20; ++shown)
      echo.push_back(shown <= line ? LongLine(shown) : "");
    EXPECT_TRUE(
        Eventually(screen, [&](const VtScreen& s) { return RowProblems(s, 1, echo) + StatusAreaProblems(s, status); }));
  }
  EXPECT_LT(held_lines[0], 20) << "the first hold comes before the echo area is full";
  EXPECT_GT(held_lines[1], 40) << "the second hold comes after the echo area has scrolled";

  const std::string expected = pad_printed + long_file + kFormFeedLine;
  printer.ReadUntil(expected.size());
  printed = true;
  watcher.join();
  EXPECT_EQ(moved, "") << "the echo and the status area met";
  FinishAtTheCompletionScreen(run);
  EXPECT_EQ(Difference(expected, printer.ReadToEnd()), "");
}

// A name of more than 38 characters makes the status line longer than a row: its
// last item starts row 22, over the command hint, and the hint is not drawn again.
TEST(PrintRun, LongNameContinuesTheStatusLineOverTheCommandHint) {
  const std::string name = "LONGDIR1\\LONGDIR2\\LONGDIR3\\LONGDIR4\\REPORT.TXT";  // 46 characters
  QuendravilRun run;
  run.WriteFile("CONTROL.FIL", ControlFile({name}));
  run.WriteFile("LONGDIR1/LONGDIR2/LONGDIR3/LONGDIR4/REPORT.TXT", "Deep\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitForText(12, kCompletion)) << screen.Dump();
  const std::string hint = "   Commands:      To stop printing, press 'S'. To pause print, press 'P'.";
  EXPECT_TRUE(Eventually(screen, [&](const VtScreen& s) {
    std::string problems =
        RowProblems(s, 21, {"   Printing: " + name + " which is  1  of  1 ", "to print." + hint.substr(9)});
    for (const int row : {21, 22}) {
      if (s.Cell(row, 4).foreground != PcRgb(0) || s.Cell(row, 4).background != PcRgb(3)) {
        problems += "row " + std::to_string(row) + " is not black on cyan\n";
      }
    }
    return problems;
  }));
  screen.Type("x");
  ASSERT_TRUE(screen.WaitForText(1, kFarewell)) << screen.Dump();
  EXPECT_EQ(run.WaitForExit(), (ExitStatus{true, 0, 0}));
  EXPECT_EQ(Difference("Deep\r\n" + kFormFeedLine, run.PrinterBytes()), "");
}

// --- The stop key ----------------------------------------------------------------

class StopKey : public ::testing::TestWithParam<char> {};

TEST_P(StopKey, TypedWhileALineIsSentStopsAfterItWithoutAFormFeed) {
  std::string big;
  for (int n = 1; n <= 200; ++n) big += NumberedLine3("Big line", n) + Repeat('=', 48) + "\r\n";  // 62 bytes a line
  TempDir fifo_dir;
  HeldPrinter printer(fifo_dir / "lpt1");
  QuendravilRun run({.lpt1 = printer.Path(), .environment = {}, .shell_command = {}});
  run.WriteFile("CONTROL.FIL", ControlFile({"BIG.TXT", "NEXT.TXT"}));
  run.WriteFile("BIG.TXT", big);
  run.WriteFile("NEXT.TXT", "Never printed\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();

  // Held a second time, in line 133 (bytes 8184 to 8245): the key waits for the poll
  // after it.
  printer.HoldNext(62);
  const std::size_t held = printer.HoldNext(62);
  ASSERT_GT(held, 0u) << screen.Dump();
  const std::size_t lines_printed = held / 62 + 1;
  ASSERT_TRUE(screen.WaitForText(19, NumberedLine3("Big line", static_cast<int>(lines_printed)))) << screen.Dump();
  ASSERT_EQ(lines_printed, 133u);
  screen.Type(std::string(1, GetParam()));
  ASSERT_TRUE(WaitUntilTypedKeysArrive(screen));
  const std::string printed = printer.ReadToEnd();
  ASSERT_TRUE(screen.WaitForText(1, "User abort ...")) << screen.Dump();
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);

  EXPECT_EQ(Difference(big.substr(0, lines_printed * 62), printed), "");
  EXPECT_EQ(screen.RowText(1), Padded("User abort ..."));
  EXPECT_EQ(screen.Cell(1, 1).foreground, PcRgb(14));
  for (int row = 1; row <= 25; ++row) {
    if (row > 1) {
      EXPECT_EQ(screen.RowText(row), Repeat(' ', 80)) << "row " << row;
    }
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(screen.Cell(row, column).background, PcRgb(0)) << "row " << row << " column " << column;
    }
  }
  EXPECT_TRUE(screen.Cursor().visible);
  EXPECT_TRUE(SameSettings(screen.Settings(), UntouchedTerminalSettings()))
      << SettingsText(screen.Settings()) << " / " << SettingsText(UntouchedTerminalSettings());
}

INSTANTIATE_TEST_SUITE_P(UpperAndLowerCase, StopKey, ::testing::Values('s', 'S'),
                         [](const auto& test) { return test.param == 's' ? std::string("s") : std::string("S"); });

// --- A listed file missing -------------------------------------------------------

TEST(PrintRun, MissingListedFileEndsWithFileNotFoundAfterTheEarlierFilesPrintedWhole) {
  QuendravilRun run;
  run.WriteFile("CONTROL.FIL", ControlFile({"A.TXT", "B.TXT", "MISSING.TXT", "C.TXT"}));
  run.WriteFile("A.TXT", "Alpha 1\r\nAlpha 2\r\n");
  run.WriteFile("B.TXT", "Beta\r\n");
  run.WriteFile("C.TXT", "Gamma\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();
  // The echo area was cleared with the cursor on row 1: the report starts below it,
  // in the colours of the cells it is written over.
  ASSERT_TRUE(Eventually(screen, [&](const VtScreen& s) {
    std::string problems = RowProblems(s, 1, {"", s.RowText(2), "", "Hit any key to return to system"}) +
                           StatusAreaProblems(s, "   Printing: MISSING.TXT which is  3  of  4 to print.");
    if (!IsReportLine(s.RowText(2), "File not found")) problems += "row 2 holds no report\n";
    if (s.Cell(2, 1).foreground != PcRgb(14)) problems += "the report is not in the cells' yellow\n";
    return problems;
  }));
  EXPECT_EQ(Difference("Alpha 1\r\nAlpha 2\r\n\f\r\nBeta\r\n\f\r\n", run.PrinterBytes()), "");

  const ExitStatus status = run.AnswerKeyRequest();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
  EXPECT_EQ(Difference("Alpha 1\r\nAlpha 2\r\n\f\r\nBeta\r\n\f\r\n", run.PrinterBytes()), "");
  EXPECT_TRUE(SameSettings(screen.Settings(), UntouchedTerminalSettings()))
      << SettingsText(screen.Settings()) << " / " << SettingsText(UntouchedTerminalSettings());
}

}  // namespace
}  // namespace quendravil::testing
