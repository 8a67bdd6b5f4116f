// Printer faults through the built program: LPT1 set to no printer, a FIFO nobody
// reads, /dev/full, a command that ends at once. Each ends the run with its report
// below the line in hand, which has already been echoed, and a key request; a key
// then ends the program with exit status 0 and the terminal as it was. Beside them
// a pty standing in for a printer on a tty, which must get every byte untranslated.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/held_printer.h"
#include "support/quendravil_run.h"

namespace quendravil::testing {
namespace {

constexpr const char* kFirstLine = "First line of the batch";
constexpr const char* kKeyRequest = "Hit any key to return to system";

struct FaultCase {
  const char* name;
  // QUENDRAVIL_LPT1; "FIFO" stands for a FIFO that the test makes and nobody reads.
  std::string lpt1;
  bool empty_first_file;  // then the form feed line is the first thing printed
  const char* message;
};

void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.name; }

class PrinterFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(PrinterFault, EndsAtTheFirstLineWithItsReportBelowTheEcho) {
  const FaultCase& fault = GetParam();
  TempDir fifo_dir;
  std::string lpt1 = fault.lpt1;
  if (lpt1 == "FIFO") {
    lpt1 = (fifo_dir / "lpt1").string();
    ASSERT_EQ(mkfifo(lpt1.c_str(), 0600), 0);
  }
  // Room below the screen for the line after the end.
  QuendravilRun run({.lpt1 = lpt1, .environment = {}, .shell_command = {}, .rows = 30});
  run.WriteFile("CONTROL.FIL", "BATCH.TXT\r\nOTHER.TXT\r\n");
  run.WriteFile("BATCH.TXT", fault.empty_first_file ? "" : std::string(kFirstLine) + "\r\nSecond line\r\n");
  run.WriteFile("OTHER.TXT", "Other\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();

  // The report starts on the row below the cursor, which stands below the echo.
  const std::vector<std::string> echo =
      fault.empty_first_file ? std::vector<std::string>{""} : std::vector<std::string>{kFirstLine, ""};
  const int report_row = static_cast<int>(echo.size()) + 1;
  // After the end the line written to standard error starts below the screen, on row
  // 26, and may wrap; every row of the screen stays as the report left it.
  bool ended = false;
  auto problems = [&](const VtScreen& s) {
    const int blank_from = report_row + 3;
    std::string found;
    const std::string diagnostic = "quendravil: " + std::string(fault.message) + " (error ";
    if (ended && !s.RowText(26).starts_with(diagnostic)) {
      found += "row 26 is not the line after the end: " + s.RowText(26) + "\n";
    }
    found += RowProblems(s, 1, echo) + RowProblems(s, report_row + 1, {"", kKeyRequest}) +
             RowProblems(s, blank_from, std::vector<std::string>(21 - blank_from, "")) +
             StatusAreaProblems(s, "   Printing: BATCH.TXT which is  1  of  2 to print.");
    if (!IsReportLine(s.RowText(report_row), fault.message)) {
      found += "row " + std::to_string(report_row) + " reads \"" + s.RowText(report_row) + "\"\n";
    }
    if (!fault.empty_first_file && s.Cell(1, 1).foreground != PcRgb(14)) {
      found += "the line in hand is not echoed in yellow\n";
    }
    return found;
  };
  ASSERT_TRUE(Eventually(screen, problems));

  const ExitStatus status = run.AnswerKeyRequest();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
  ended = true;
  EXPECT_TRUE(Eventually(screen, problems)) << "the screen stays as the report left it";
  EXPECT_TRUE(GaveTheTerminalBack(screen));
}

INSTANTIATE_TEST_SUITE_P(Lpt1, PrinterFault,
                         ::testing::Values(FaultCase{"NoPrinter", "none", false, "Device unavailable"},
                                           FaultCase{"NoPrinterAndAnEmptyFirstFile", "none", true,
                                                     "Device unavailable"},
                                           FaultCase{"FifoWithoutReader", "FIFO", false, "Device timeout"},
                                           FaultCase{"DevFull", "/dev/full", false, "Device I/O error"}),
                         [](const auto& test) { return std::string(test.param.name); });

// `|true` ends before it reads a byte; the pipe takes what fits until then. The file
// is far bigger than a pipe holds, so the fault comes at whatever line is in hand
// when the command has gone.
TEST(PrinterFaultOfACommand, ThatEndsAtOnceIsADeviceFault) {
  std::string big;
  for (int n = 1; n <= 3000; ++n) big += "Big line " + std::to_string(10000 + n) + std::string(44, '=') + "\r\n";
  QuendravilRun run({.lpt1 = "|true", .environment = {}, .shell_command = {}});
  run.WriteFile("CONTROL.FIL", "BIG.TXT\r\n");
  run.WriteFile("BIG.TXT", big);
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();

  // The report stands on the row below the cursor, which stands below the line in
  // hand: further down the echo area, or on the status rows once the echo area is
  // full and the cursor stays on row 20.
  int report_row = 0;
  ASSERT_TRUE(Eventually(screen, [&](const VtScreen& s) {
    for (int row = 3; row <= 21; ++row) {
      if (IsReportLine(s.RowText(row), "Device fault") && s.RowText(row + 2).starts_with(kKeyRequest)) {
        report_row = row;
        return s.RowText(row - 2).starts_with("Big line ") && s.RowText(row - 1) == std::string(80, ' ')
                   ? std::string()
                   : "no echoed line above the report\n";
      }
    }
    return std::string("no report of 25 with its key request below it\n");
  }));
  const ExitStatus status = run.AnswerKeyRequest();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
  EXPECT_GE(report_row, 3);
  EXPECT_TRUE(GaveTheTerminalBack(screen));
}

// The printer goes away while the echo area is full: the cursor stands on row 20, so
// the report and the key request fall on the status rows, written over them in their
// colours, and the rest of those rows stays standing.
TEST(PrinterFaultWhenTheEchoAreaIsFull, ReportsOverTheStatusRows) {
  std::string big;
  for (int n = 1; n <= 200; ++n) big += "Big line " + std::to_string(100 + n) + std::string(48, '=') + "\r\n";
  TempDir fifo_dir;
  HeldPrinter printer(fifo_dir / "lpt1");
  QuendravilRun run({.lpt1 = printer.Path(), .environment = {}, .shell_command = {}});
  run.WriteFile("CONTROL.FIL", "BIG.TXT\r\n");
  run.WriteFile("BIG.TXT", big);
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();
  const std::size_t held = printer.HoldNext(62);  // 62 bytes a line
  ASSERT_GT(held, 62u * 20) << screen.Dump();
  const int line = static_cast<int>(held / 62) + 1;  // in hand, echoed on row 19
  const std::string echoed = "Big line " + std::to_string(100 + line) + std::string(48, '=');
  ASSERT_TRUE(Eventually(screen, [&](const VtScreen& s) {
    return RowProblems(s, 19, {echoed, ""}) +
           StatusAreaProblems(s, "   Printing: BIG.TXT which is  1  of  1 to print.");
  }));
  const std::string notice = screen.RowText(23);
  printer.HangUp();

  const std::string hint = "   Commands:      To stop printing, press 'S'. To pause print, press 'P'.";
  ASSERT_TRUE(Eventually(screen, [&](const VtScreen& s) {
    std::string problems =
        RowProblems(s, 19, {echoed, "", s.RowText(21), hint, std::string(kKeyRequest) + notice.substr(31), ""});
    if (!IsReportLine(s.RowText(21), "Device fault")) problems += "row 21 reads \"" + s.RowText(21) + "\"\n";
    // The status line's black and the notice's magenta, on cyan.
    for (const auto& [row, ink] : {std::pair{21, 0}, std::pair{23, 5}}) {
      const ScreenCell cell = s.Cell(row, 1);
      if (cell.foreground != PcRgb(ink) || cell.background != PcRgb(3)) {
        problems += "row " + std::to_string(row) + " is not in the colours of the cells it was written over\n";
      }
    }
    return problems;
  }));
  const ExitStatus status = run.AnswerKeyRequest();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
  EXPECT_TRUE(GaveTheTerminalBack(screen));
}

// A tty printer: the program makes its terminal raw, so no LF gains a CR and no TAB
// turns into blanks; the tty's settings are given back at the end.
TEST(TtyPrinter, ReceivesEveryByteUntranslated) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  termios before{};
  tcgetattr(slave, &before);
  ASSERT_TRUE(before.c_oflag & ONLCR) << "a cooked tty would add CR to each LF";
  const std::string slave_path = ttyname(slave);

  QuendravilRun run({.lpt1 = slave_path, .environment = {}, .shell_command = {}});
  run.WriteFile("CONTROL.FIL", "TTY.TXT\r\n");
  run.WriteFile("TTY.TXT", "Tab\tand LF\nalone\r\n\x1b(s3B bold \x80\xff\r\n" + std::string(90, 'x') + "\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitForText(12, "Quendravil jobs completed")) << screen.Dump();
  screen.Type("x");
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);

  const std::string expected =
      "Tab\tand LF\nalone\r\n"
      "\x1b(s3B bold \x80\xff\r\n" +
      std::string(80, 'x') + "\r\n" + std::string(10, 'x') + "\r\n" + "\f\r\n";
  // The test's own end of the tty keeps it open, so the bytes wait on the master;
  // the pty hands them over a moment after they were written.
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + kScreenTimeout;
  while (received.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 10) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0) received.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(Difference(expected, received), "");

  termios after{};
  tcgetattr(slave, &after);
  EXPECT_TRUE(SameSettings(after, before)) << SettingsText(after) << " / " << SettingsText(before);
  close(slave);
  close(master);
}

// --- A printer command that fails ------------------------------------------------

constexpr const char* kCompletion = "Quendravil jobs completed ... press any key to exit.";
constexpr const char* kFarewell = "Quendravil terminated normally. Thanks for trying shareware!";

// Whether the text from row `from` down starts with `line` followed by blanks, a line
// too long for one row going on on the next.
bool ShowsLineFrom(const VtScreen& s, int from, const std::regex& line) {
  std::string text;
  for (int row = from; row <= s.Rows(); ++row) text += s.RowText(row);
  std::smatch found;
  if (!std::regex_search(text, found, line) || found.position(0) != 0) return false;
  const auto next = text.find_first_not_of(' ', static_cast<std::size_t>(found.position(0) + found.length(0)));
  return next == std::string::npos || next % 80 == 0;
}

struct CommandCase {
  const char* name;
  std::string lpt1;
  const char* after_the_end;  // a regular expression for the line after the end
};

void PrintTo(const CommandCase& test, std::ostream* out) { *out << test.name; }

class FailingCommand : public ::testing::TestWithParam<CommandCase> {};

// Whether the command has ended before the run is done is a matter of timing; either
// way the user is told: "Device fault" on the screen during the run, or, after a
// clean end, the line below the last screen once the terminal is given back.
TEST_P(FailingCommand, IsNeverACleanEndWithNothingSaid) {
  // Room below the screen for the line after the end.
  QuendravilRun run({.lpt1 = GetParam().lpt1, .environment = {}, .shell_command = {}, .rows = 30});
  run.WriteFile("CONTROL.FIL", "A.TXT\r\n");
  run.WriteFile("A.TXT", "First line\r\nSecond line\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();
  bool fault_on_screen = false;
  ASSERT_TRUE(screen.WaitFor([&](const VtScreen& s) {
    for (int row = 2; row <= 6; ++row)
      fault_on_screen = fault_on_screen || IsReportLine(s.RowText(row), "Device fault");
    return fault_on_screen || s.RowText(12).find(kCompletion) != std::string::npos;
  })) << screen.Dump();
  if (!fault_on_screen) screen.Type("x");
  const ExitStatus status = fault_on_screen ? run.AnswerKeyRequest() : run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
  if (fault_on_screen) return;  // the fault is told; the line after the end may follow
  const std::regex line("quendravil: LPT1 " + std::regex_replace(GetParam().lpt1, std::regex(R"([|.()*])"), R"(\$&)") +
                        ": " + GetParam().after_the_end);
  // Below the farewell's black screen, which reaches its last row.
  ASSERT_TRUE(screen.WaitFor([&](const VtScreen& s) { return ShowsLineFrom(s, 26, line); })) << screen.Dump();
  EXPECT_TRUE(screen.RowText(1).starts_with(kFarewell)) << "the last screen stays as it was: " << screen.Dump();
  EXPECT_TRUE(GaveTheTerminalBack(screen));
}

INSTANTIATE_TEST_SUITE_P(
    Lpt1, FailingCommand,
    ::testing::Values(CommandCase{"ExitsAtOnce", "|exit 3",
                                  "the command ended (with status 3|without reading \\d+ bytes \\(it ended with "
                                  "status 3\\))"},
                      CommandCase{"ExitsLater", "|sleep 0.5; exit 3",
                                  "the command ended without reading 28 bytes \\(it ended with status 3\\)"},
                      CommandCase{"ReadsAllThenFails", "|cat >/dev/null; exit 7", "the command ended with status 7"},
                      CommandCase{"IsNotFound", "|lpr-not-installed -P q",
                                  "the command ended (with status 127|without reading \\d+ bytes \\(it ended with "
                                  "status 127\\)): sh: 1: lpr-not-installed: not found"},
                      // Status 0, and not a byte read: the pipe took the lines, nobody else.
                      CommandCase{"ReadsNothingAndEndsWell", "|true", "the command ended without reading 28 bytes"},
                      CommandCase{"SleepsAndEndsWell", "|sleep 2", "the command ended without reading 28 bytes"}),
    [](const auto& test) { return std::string(test.param.name); });

// lp says "request id is ..." on its output; nothing of what a command writes comes
// onto the painted screen, nor after the end when it succeeds.
TEST(PrinterCommand, OutputNeverReachesTheScreen) {
  QuendravilRun run(
      {.lpt1 = "|echo SECRET-OUT; echo SECRET-ERR >&2; cat > piped.out", .environment = {}, .shell_command = {}});
  run.WriteFile("CONTROL.FIL", "A.TXT\r\n");
  run.WriteFile("A.TXT", "First line\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitForText(12, kCompletion)) << screen.Dump();
  screen.Type("x");
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
  ASSERT_TRUE(screen.WaitForText(1, kFarewell)) << screen.Dump();
  EXPECT_EQ(screen.Dump().find("SECRET"), std::string::npos) << screen.Dump();
  EXPECT_EQ(ReadAll(run.Dir() / "piped.out"), "First line\r\n\f\r\n");
}

// Whether a process whose command line is `argv` (NUL-separated) still runs in the
// directory `dir`, the run's own: the same test of another build may run beside this
// one on the machine, and its command is not this run's.
bool ProcessRuns(const std::string& argv, const std::filesystem::path& dir) {
  const std::filesystem::path wanted = std::filesystem::canonical(dir);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ignored;
    if (!std::filesystem::exists(entry.path() / "cmdline", ignored)) continue;
    if (ReadAll(entry.path() / "cmdline") != argv) continue;
    if (std::filesystem::read_symlink(entry.path() / "cwd", ignored) == wanted) return true;
  }
  return false;
}

// The command never reads, so the run waits in a line once the pipe is full; a
// termination then ends the program, and the command with it.
TEST(PrinterCommand, TerminationLeavesNoProcessOfTheCommandBehind) {
  const std::string sleep_argv = std::string(
      "sleep\0"
      "987.654\0",
      14);
  std::string big;
  for (int n = 1; n <= 3000; ++n) big += "Big line " + std::to_string(10000 + n) + std::string(44, '=') + "\r\n";
  QuendravilRun run({.lpt1 = "|sleep 987.654", .environment = {}, .shell_command = {}});
  const std::filesystem::path dir = run.Dir().Path();
  run.WriteFile("CONTROL.FIL", "BIG.TXT\r\n");
  run.WriteFile("BIG.TXT", big);
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitForText(1, "Big line 1")) << screen.Dump();
  // The shell replaces itself with sleep a moment after it starts.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ProcessRuns(sleep_argv, dir) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(ProcessRuns(sleep_argv, dir));
  screen.Signal(SIGTERM);
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{false, 0, SIGTERM})) << Describe(status);
  EXPECT_FALSE(ProcessRuns(sleep_argv, dir));
}

}  // namespace
}  // namespace quendravil::testing
