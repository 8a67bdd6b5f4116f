// The line written to standard error after a run that ends by an error, through the
// built program: the screen's report stays exactly as it was, and the one line names
// the file or the printer, the error's number and the system's reason. Standard
// error goes to a file here, so that the terminal shows the screen alone.

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/cups_server.h"
#include "support/quendravil_run.h"

namespace quendravil::testing {
namespace {

constexpr char kKeyRequest[] = "Hit any key to return to system";
const std::string kBlankRow(80, ' ');

struct DiagnosticCase {
  const char* name;
  // QUENDRAVIL_LPT1; empty: a file in the run's directory; "FIFO": a FIFO that
  // nothing reads.
  std::string lpt1;
  std::vector<std::pair<std::string, std::string>> files;
  std::string typed_name;  // the control file's name as typed at the entry
  // The screen: the report's row and message, and what stands on row 1 above it
  // (the echo area's first row, or the line in hand echoed).
  int report_row;
  std::string message;
  std::string row_1;
  // Text the line after the end holds; "@" stands for the run's directory, "%" for
  // the FIFO's.
  std::vector<std::string> fragments;
};

void PrintTo(const DiagnosticCase& test, std::ostream* out) { *out << test.name; }

// LF-only lines, well over the longest line a file may have.
std::string LinuxText() {
  std::string text;
  while (text.size() < 40000) text += "A line written on Linux, ended by LF alone.\n";
  return text;
}

class DiagnosticLine : public ::testing::TestWithParam<DiagnosticCase> {};

TEST_P(DiagnosticLine, LeavesTheScreenAsItWasAndNamesTheCause) {
  const DiagnosticCase& test = GetParam();
  TempDir fifo_dir;
  QuendravilOptions options;
  options.shell_command = "exec \"$Q\" 2> err.txt";
  options.lpt1 = test.lpt1;
  if (test.lpt1 == "FIFO") {
    options.lpt1 = (fifo_dir / "lpt1.fifo").string();
    ASSERT_EQ(::mkfifo(options.lpt1.c_str(), 0600), 0);
  }
  QuendravilRun run(options);
  for (const auto& [name, bytes] : test.files) run.WriteFile(name, bytes);
  run.Start();
  run.SelectControlFile(test.typed_name);
  auto& screen = run.Screen();

  const auto problems = [&](const VtScreen& s) -> std::string {
    std::string found;
    if (!IsReportLine(s.RowText(test.report_row), test.message)) {
      found += "row " + std::to_string(test.report_row) + ": " + s.RowText(test.report_row) + "\n";
    }
    if (s.RowText(test.report_row + 1) != kBlankRow) found += "no blank row below the report\n";
    if (!s.RowText(test.report_row + 2).starts_with(kKeyRequest)) found += "no key request\n";
    if (test.report_row < 20 && s.RowText(1) != test.row_1 + std::string(80 - test.row_1.size(), ' ')) {
      found += "row 1: " + s.RowText(1) + "\n";
    }
    for (int row = test.report_row + 3; row <= 20; ++row) {
      if (s.RowText(row) != kBlankRow)
        found += "row " + std::to_string(row) + " is not blank: " + s.RowText(row) + "\n";
    }
    return found;
  };
  ASSERT_TRUE(Eventually(screen, problems));
  const ExitStatus status = run.AnswerKeyRequest();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
  EXPECT_TRUE(Eventually(screen, problems)) << "the screen stays as the report left it";

  const std::string said = ReadAll(run.Dir() / "err.txt");
  EXPECT_TRUE(said.starts_with("quendravil: " + test.message + " (error ")) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "one line: " << said;
  EXPECT_TRUE(said.ends_with("\n")) << said;
  for (std::string fragment : test.fragments) {
    if (const auto at = fragment.find('@'); at != std::string::npos) fragment.replace(at, 1, run.Dir().Path().string());
    if (const auto at = fragment.find('%'); at != std::string::npos) fragment.replace(at, 1, fifo_dir.Path().string());
    EXPECT_NE(said.find(fragment), std::string::npos) << "no \"" << fragment << "\" in " << said;
  }
}

const std::string kFirstLine = "First line of the batch";

INSTANTIATE_TEST_SUITE_P(
    Ends, DiagnosticLine,
    ::testing::Values(DiagnosticCase{"MissingControlFile",
                                     "",
                                     {},
                                     "nosuch.fil",
                                     20,
                                     "File not found",
                                     "",
                                     {"(error 53)", "NOSUCH.FIL", "(@)", "no name there answers to NOSUCH.FIL",
                                      "No such file or directory"}},
                      DiagnosticCase{"MissingListedFile",
                                     "",
                                     {{"control.fil", "missing.txt\r\n"}},
                                     "control.fil",
                                     2,
                                     "File not found",
                                     "",
                                     {"(error 53)", "MISSING.TXT", "(@)", "No such file or directory"}},
                      DiagnosticCase{"FullDeviceAsLpt1",
                                     "/dev/full",
                                     {{"control.fil", "a.txt\r\n"}, {"a.txt", kFirstLine + "\r\n"}},
                                     "control.fil",
                                     3,
                                     "Device I/O error",
                                     kFirstLine,
                                     {"(error 57)", "LPT1 /dev/full", "No space left on device"}},
                      DiagnosticCase{"FifoWithoutReaderAsLpt1",
                                     "FIFO",
                                     {{"control.fil", "a.txt\r\n"}, {"a.txt", kFirstLine + "\r\n"}},
                                     "control.fil",
                                     3,
                                     "Device timeout",
                                     kFirstLine,
                                     {"(error 24)", "LPT1 %/lpt1.fifo", "a FIFO that nothing reads"}},
                      // Port 1 of the loopback address: nothing listens there.
                      DiagnosticCase{"RefusedNetworkPrinterAsLpt1",
                                     "socket://127.0.0.1:1",
                                     {{"control.fil", "a.txt\r\n"}, {"a.txt", kFirstLine + "\r\n"}},
                                     "control.fil",
                                     3,
                                     "Device unavailable",
                                     kFirstLine,
                                     {"(error 68)", "LPT1 socket://127.0.0.1:1", "port 1", "Connection refused"}},
                      DiagnosticCase{"LinuxLineEndsOverTheLongestLine",
                                     "",
                                     {{"control.fil", "linux.txt\r\n"}, {"linux.txt", LinuxText()}},
                                     "control.fil",
                                     2,
                                     "Illegal function call",
                                     "",
                                     {"(error 5)", "LINUX.TXT", "32,766", "lines end at CR", "unix2dos"}},
                      DiagnosticCase{"LongName",
                                     "",
                                     {{"control.fil", "chapter11.txt\r\n"}, {"chapter11.txt", "text\r\n"}},
                                     "control.fil",
                                     2,
                                     "Bad file name",
                                     "",
                                     {"(error 64)", "\"chapter11.txt\"", "at most 8 characters", "at most 3 more"}}),
    [](const auto& test) { return std::string(test.param.name); });

// CUPS refusing at the first line: the line after the end names the destination,
// the server asked and CUPS's own reason; where no printer was found at all, it says
// how to choose one.
struct CupsCase {
  const char* name;
  std::string lpt1;
  bool private_server;         // else a server socket where no cupsd listens
  std::string disabled_queue;  // a queue of the private server, disabled first
  int number;
  std::string message;
  // Text the line holds; "@" stands for the server CUPS was asked, after which
  // CUPS's reason follows.
  std::vector<std::string> fragments;
  std::string queue_there;  // a queue of the private server, made first
  bool by_option = false;   // LPT1 given as --lpt1, the variable set to none
};

void PrintTo(const CupsCase& test, std::ostream* out) { *out << test.name; }

class CupsDiagnosticLine : public ::testing::TestWithParam<CupsCase> {};

TEST_P(CupsDiagnosticLine, NamesTheDestinationTheServerAndCupsReason) {
  const CupsCase& test = GetParam();
  TempDir nowhere;
  std::string server = (nowhere / "no-cupsd.sock").string();
  if (test.private_server) {
    CupsServer& cups = SharedCupsServer();
    if (!cups.Started()) GTEST_SKIP() << "cupsd could not start here: " << cups.Failure();
    server = cups.SocketPath();
    if (!test.disabled_queue.empty()) {
      cups.AddQueue(test.disabled_queue);
      cups.Must({"cupsdisable", test.disabled_queue});
    }
    if (!test.queue_there.empty()) cups.AddQueue(test.queue_there);
  }
  QuendravilRun run({.lpt1 = test.by_option ? "none" : test.lpt1,
                     .environment = {"CUPS_SERVER=" + server},
                     .shell_command = test.by_option ? "exec \"$Q\" --lpt1 '" + test.lpt1 + "' 2> err.txt"
                                                     : "exec \"$Q\" 2> err.txt"});
  run.WriteFile("control.fil", "a.txt\r\n");
  run.WriteFile("a.txt", kFirstLine + "\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();
  ASSERT_TRUE(Eventually(screen, [&](const VtScreen& s) -> std::string {
    return IsReportLine(s.RowText(3), test.message) ? "" : "row 3: " + s.RowText(3) + "\n";
  }));
  run.AnswerKeyRequest();
  const std::string said = ReadAll(run.Dir() / "err.txt");
  EXPECT_TRUE(said.starts_with("quendravil: " + test.message + " (error " + std::to_string(test.number) + ")")) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "one line: " << said;
  for (std::string fragment : test.fragments) {
    if (const auto at = fragment.find('@'); at != std::string::npos) fragment.replace(at, 1, server);
    EXPECT_NE(said.find(fragment), std::string::npos) << "no \"" << fragment << "\" in " << said;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CupsDiagnosticLine,
    ::testing::Values(
        CupsCase{"NoSuchQueue",
                 "cups:nosuchqueue",
                 true,
                 "",
                 68,
                 "Device unavailable",
                 {"LPT1 cups:nosuchqueue", "destination nosuchqueue", "server @: ", "does not exist",
                  "set QUENDRAVIL_LPT1 (see quendravil --help)"},
                 "",
                 false},
        // Given on the command line: the queues that are there,
        // and the hint names the option.
        CupsCase{"NoSuchQueueByOption",
                 "cups:nosuchqueue",
                 true,
                 "",
                 68,
                 "Device unavailable",
                 {"LPT1 cups:nosuchqueue", "does not exist; the destinations there are ", "office",
                  "; set --lpt1 (see quendravil --help)"},
                 "office",
                 true},
        CupsCase{"StoppedQueue",
                 "cups:stopped",
                 true,
                 "stopped",
                 24,
                 "Device timeout",
                 {"LPT1 cups:stopped", "destination stopped", "server @: ", "the queue is stopped (paused)"},
                 "",
                 false},
        CupsCase{"NoServer",
                 "cups",
                 false,
                 "",
                 68,
                 "Device unavailable",
                 {"LPT1 cups", "the default destination", "server @: ", "set QUENDRAVIL_LPT1 (see quendravil --help)"},
                 "",
                 false}),
    [](const auto& test) { return std::string(test.param.name); });

// A printer address with a user and a password, refused at the first line (port 1
// of the loopback: nothing listens): the line names the printer with its user and
// never shows the password.
TEST(DiagnosticLinePassword, IsNeverShown) {
  for (const std::string scheme : {"ipp", "ipps", "socket"}) {
    SCOPED_TRACE(scheme);
    const std::string path = scheme == "socket" ? "" : "/ipp/print";
    QuendravilRun run({.lpt1 = scheme + "://ann:s3cret@127.0.0.1:1" + path,
                       .environment = {},
                       .shell_command = "exec \"$Q\" 2> err.txt"});
    run.WriteFile("control.fil", "a.txt\r\n");
    run.WriteFile("a.txt", kFirstLine + "\r\n");
    run.Start();
    run.SelectControlFile("control.fil");
    ASSERT_TRUE(Eventually(run.Screen(), [&](const VtScreen& s) -> std::string {
      return IsReportLine(s.RowText(3), "Device unavailable") ? "" : "row 3: " + s.RowText(3) + "\n";
    }));
    run.AnswerKeyRequest();
    const std::string said = ReadAll(run.Dir() / "err.txt");
    EXPECT_NE(said.find("LPT1 " + scheme + "://ann:***@127.0.0.1:1" + path + ": "), std::string::npos) << said;
    EXPECT_EQ(said.find("s3cret"), std::string::npos) << said;
  }
}

// Ends that are no error write nothing after the end; a printer that fails only as
// it is closed, too late for the screen, is told of there.
struct QuietCase {
  const char* name;
  std::string lpt1;
  bool breaks;              // Ctrl-Break at the name entry; else the run completes
  std::string said_begins;  // empty: nothing is said
};

void PrintTo(const QuietCase& test, std::ostream* out) { *out << test.name; }

class LineAfterTheEnd : public ::testing::TestWithParam<QuietCase> {};

TEST_P(LineAfterTheEnd, ComesOnlyForAFailure) {
  const QuietCase& test = GetParam();
  QuendravilRun run({.lpt1 = test.lpt1, .environment = {}, .shell_command = "exec \"$Q\" 2> err.txt"});
  run.WriteFile("control.fil", "a.txt\r\n");
  run.WriteFile("a.txt", "one line\r\n");
  run.Start();
  auto& screen = run.Screen();
  if (test.breaks) {
    screen.Type("abc");
    ASSERT_TRUE(screen.WaitForText(11, "? abc")) << screen.Dump();
    screen.Signal(SIGINT);
    run.AnswerKeyRequest();
  } else {
    run.SelectControlFile("control.fil");
    FinishAtTheCompletionScreen(run);
  }
  const std::string said = ReadAll(run.Dir() / "err.txt");
  if (test.said_begins.empty()) {
    EXPECT_EQ(said, "");
  } else {
    EXPECT_TRUE(said.starts_with(test.said_begins)) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "one line: " << said;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, LineAfterTheEnd,
    ::testing::Values(QuietCase{"Completes", "", false, ""}, QuietCase{"Break", "", true, ""},
                      QuietCase{"CommandFailsAtTheClose", "|cat >/dev/null; exit 3", false,
                                "quendravil: LPT1 |cat >/dev/null; exit 3: the command ended with status 3"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quendravil::testing
