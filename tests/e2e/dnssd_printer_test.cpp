// LPT1 as a driverless printer found on the network with no set-up at all: the
// built program runs on a network of the test's own (support/dnssd_network.h) on
// which ippeveprinters announce themselves by DNS-SD, with no cupsd and no queue.
// One printer is printed to, by `dnssd`, by its name, or with LPT1 unset; of
// several, only the one named; nothing is sent where the user named none of several
// or none is there, and the line after the end says why and what to do instead.
// `--list-printers` shows what LPT1 could be, without touching the terminal.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/cups_server.h"
#include "support/dnssd_network.h"
#include "support/ipp_everywhere.h"
#include "support/quendravil_run.h"

namespace quendravil::testing {
namespace {

using namespace std::chrono_literals;

// Runs the built program against printers announced on a private network and judges it by the jobs
// that arrive, the exit status and the text it writes. The batch test sets up the network,
// announces the printers, hands the network's environment to the program and selects a control
// file; then it follows one of two paths, error 68 with no job on a printer, or two jobs on one
// printer. Another test sends a signal during the search, and the listing tests read the program's
// output without a terminal. A network that cannot be set up skips the test instead of failing it.
constexpr const char* kCompletion = "Quendravil jobs completed ... press any key to exit.";

// The name and formats go to Announce as they stand. `expected` is compared with the format of the
// jobs that arrive; it equals `formats` in both printers below because each takes a single format.
struct Announced {
  const char* name;
  const char* formats;
  const char* expected;  // the format its jobs come in
};

struct DnssdCase {
  // Also becomes the last part of the gtest name, so it must be unique in the suite and made of
  // letters, digits or underscores.
  const char* name;
  std::vector<Announced> announced;
  std::optional<std::string> lpt1;         // none: QUENDRAVIL_LPT1 unset
  int printed_on;                          // the printer of `announced` that gets the batch; -1: 68 at the first line
  std::vector<std::string> said;           // in the line after the end, for 68
  // The wait for the report gives up after 30 s by itself, so the default of 60 s adds no demand;
  // a case that cares about speed sets a smaller value.
  std::chrono::milliseconds within = 60s;  // from the batch's start to the 68
  DnssdNetwork::Avahi avahi = DnssdNetwork::Avahi::Running;
};

// gtest finds this by argument type when it prints a parameter; without it a failure would show
// the struct as raw bytes.
void PrintTo(const DnssdCase& test, std::ostream* out) { *out << test.name; }

const Announced kFrontDesk{"Front Desk", "application/pdf", "application/pdf"};
// libcups lists only the printers that take PDF or PWG raster: one that takes only
// text is never found.
const Announced kBackOffice{"Back Office", "image/pwg-raster", "image/pwg-raster"};

// Each piece is searched for separately, so neither the order of the printers in the message nor
// the words between them are checked.
const std::vector<std::string> kBoth = {"dnssd:Back Office", "dnssd:Front Desk", "2 driverless printers are announced",
                                        "--lpt1 \"dnssd:NAME\""};

class DnssdBatch : public ::testing::TestWithParam<DnssdCase> {};

// CONTROL.FIL lists two files: two jobs named as for CUPS, one file each, in the
// format the printer takes; every other printer gets nothing.
TEST_P(DnssdBatch, PrintsOnTheOnePrinterMeantOrOnNone) {
  const DnssdCase& test = GetParam();
  // Declared ahead of `run`, so it is destroyed after it: the network and its printers outlast the
  // program that talks to them.
  DnssdNetwork network(test.avahi);
  if (!network.Failure().empty()) GTEST_SKIP() << network.Failure();
  if (!test.lpt1) {
    // Matters only with LPT1 unset: a writable device would take the batch before the network is
    // considered, and the test would print on real hardware.
    for (const char* device : {"/dev/usb/lp0", "/dev/lp0"}) {
      if (::access(device, W_OK) == 0) GTEST_SKIP() << device << " is a printer device here: LPT1 unset prints on it";
    }
  }
  std::vector<IppEverywherePrinter*> printers;
  for (const Announced& each : test.announced) {
    // The pointers own nothing and hold only as long as `network` does. Entry i belongs to
    // test.announced[i], which is what lets printed_on index both lists.
    printers.push_back(&network.Announce(each.name, each.formats));
    if (!printers.back()->Failure().empty()) GTEST_SKIP() << printers.back()->Failure();
  }
  std::vector<std::string> environment = network.Environment();
  // value_or("") below turns an absent lpt1 into the same text as an empty one, so this bare
  // variable name, with no value, is what marks the unset case.
  if (!test.lpt1) environment.push_back("QUENDRAVIL_LPT1");
  // --exit-status makes the error number the exit status, 68 here; the error runs in
  // errors_test.cpp go without it and end with 0. `exec` puts the program in the shell's place, so
  // the status seen is its own, and err.txt keeps its standard error off the screen.
  QuendravilRun run({.lpt1 = test.lpt1.value_or(""),
                     .environment = environment,
                     .shell_command = "exec \"$Q\" --exit-status 2> err.txt"});
  run.WriteFile("CONTROL.FIL", "REPORT.TXT\r\nMEMO.TXT\r\n");
  run.WriteFile("REPORT.TXT", "Quarterly report\r\nNet result: 42\r\n");
  run.WriteFile("MEMO.TXT", "Memo to all staff\r\n");
  run.Start();
  // Taken before the control file is selected, so `within` has to cover the selection as well as
  // the search.
  const auto started = std::chrono::steady_clock::now();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();

  if (test.printed_on < 0) {
    ASSERT_TRUE(screen.WaitForText(3, "Device unavailable", 30s)) << screen.Dump() << ReadAll(run.Dir() / "err.txt");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, test.within) << "the search outlasted its time";
    // The time is already taken, so answering the request does not count against `within`. err.txt
    // is read after this, because the line it is checked for comes at the program's end.
    const ExitStatus status = run.AnswerKeyRequest();
    EXPECT_EQ(status, (ExitStatus{true, 68, 0})) << Describe(status);
    const std::string said = ReadAll(run.Dir() / "err.txt");
    EXPECT_TRUE(said.starts_with("quendravil: Device unavailable (error 68): LPT1 ")) << said;
    for (const auto& words : test.said) EXPECT_NE(said.find(words), std::string::npos) << words << " not in " << said;
    for (const auto* printer : printers) EXPECT_EQ(printer->Jobs().size(), 0u) << "a printer nobody named got a job";
    return;
  }

  if (!screen.WaitForText(12, kCompletion, 60s)) {
    // A program stopped at an error report is still waiting for a key. Answering lets it end and
    // write its last line, so that err.txt can explain the failure below.
    run.AnswerKeyRequest();
    FAIL() << screen.Dump() << ReadAll(run.Dir() / "err.txt") << printers[test.printed_on]->Log();
  }
  screen.Type("x");
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status) << ReadAll(run.Dir() / "err.txt");
  IppEverywherePrinter& printer = *printers[test.printed_on];
  std::vector<IppEverywherePrinter::Job> jobs;
  // The program's exit does not prove that the printer has filed everything, so this polls until
  // two jobs each have a document. The outcome is not tested here: `jobs` keeps the last poll and
  // the assertions below say what is lacking.
  WaitFor([&] {
    jobs = printer.Jobs();
    if (jobs.size() < 2) return false;
    for (const auto& job : jobs) {
      if (job.document.empty()) return false;
    }
    return true;
  });
  const std::vector<std::string> titles = {"QUENDRAVIL control.fil: REPORT.TXT (1 of 2)",
                                           "QUENDRAVIL control.fil: MEMO.TXT (2 of 2)"};
  // Must stop the test on a mismatch, since the loop uses the same index for `jobs` and `titles`.
  // A third job gets past the wait above and fails here.
  ASSERT_EQ(jobs.size(), titles.size()) << printer.Log();
  // A std::string, so that the comparisons below go by content and not by pointer.
  const std::string expected = test.announced[test.printed_on].expected;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(jobs[i].name, titles[i]);
    ASSERT_FALSE(jobs[i].document.empty()) << jobs[i].name << " left no document";
    EXPECT_EQ(jobs[i].format, expected);
    const std::string document = ReadAll(jobs[i].document);
    // `document` in the job is a path; the file's first bytes are checked too, as the reported
    // format alone would not show what was sent. PDF starts with %PDF- and PWG raster with RaS2.
    EXPECT_TRUE(document.starts_with(expected == "application/pdf" ? "%PDF-" : "RaS2")) << jobs[i].document;
  }
  for (std::size_t other = 0; other < printers.size(); ++other) {
    if (static_cast<int>(other) != test.printed_on) {
      EXPECT_EQ(printers[other]->Jobs().size(), 0u) << test.announced[other].name << " was not named";
    }
  }
}

// printed_on counts from 0 in the case's own list: in OneOfTwoByItsName 1 is Back Office, and
// Front Desk must stay empty. NoAvahiIsNoPrinterAtOnce allows 1500 ms, less than the 2 s the
// search message names, so it fails if the program waits out a search that cannot succeed.
INSTANTIATE_TEST_SUITE_P(
    Announced, DnssdBatch,
    ::testing::Values(
        DnssdCase{"OnePrinterAsDnssd", {kFrontDesk}, "dnssd", 0, {}},
        DnssdCase{"OnePrinterByItsNameInAnyCase", {kBackOffice}, "dnssd:back OFFICE", 0, {}},
        DnssdCase{"OneOfTwoByItsName", {kFrontDesk, kBackOffice}, "dnssd:Back Office", 1, {}},
        DnssdCase{"TwoAndNoneNamedPrintsOnNeither", {kFrontDesk, kBackOffice}, "dnssd", -1, kBoth},
        DnssdCase{"UnsetWithNoDeviceNorCupsTakesTheOneAnnounced", {kFrontDesk}, std::nullopt, 0, {}},
        DnssdCase{"UnsetWithTwoAnnouncedPrintsOnNeither",
                  {kFrontDesk, kBackOffice},
                  std::nullopt,
                  -1,
                  {"LPT1 unset: no printer chosen", "dnssd:Back Office", "dnssd:Front Desk"}},
        DnssdCase{"NothingAnnouncedIsNoPrinterWithinTheSearchsTime",
                  {},
                  "dnssd",
                  -1,
                  {"LPT1 dnssd: no driverless printer announced on the network within 2 s", "ippfind", "--lpt1"},
                  4s},
        DnssdCase{"NoAvahiIsNoPrinterAtOnce",
                  {},
                  "dnssd",
                  -1,
                  {"avahi-daemon is not running", "ippfind", "--lpt1"},
                  1500ms,
                  DnssdNetwork::Avahi::Absent},
        DnssdCase{"UnsetWithNothingAnnouncedSaysWhereItLooked",
                  {},
                  std::nullopt,
                  -1,
                  {"LPT1 unset: no printer found", "CUPS's default destination", "no driverless printer announced",
                   "ippfind", "--lpt1"},
                  6s},
        DnssdCase{"AnUnknownNameIsNoPrinter",
                  {kFrontDesk},
                  "dnssd:Nowhere",
                  -1,
                  {"LPT1 dnssd:Nowhere: no driverless printer announced as \"Nowhere\"", "ippfind", "--lpt1"}}),
    [](const auto& test) { return std::string(test.param.name); });

// The search is a wait like any other: the screen is up to date while it looks, and a
// termination ends it at once, well before its own end (1.1 s with nothing announced).
TEST(DnssdSearchWait, ShowsTheScreenAndATerminationEndsItByTheSignal) {
  DnssdNetwork network;
  if (!network.Failure().empty()) GTEST_SKIP() << network.Failure();
  QuendravilRun run({.lpt1 = "dnssd", .environment = network.Environment(), .shell_command = {}});
  run.WriteFile("CONTROL.FIL", "REPORT.TXT\r\n");
  run.WriteFile("REPORT.TXT", "Quarterly report\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();
  // The text on row 1 and the status on row 21 show that the job has got as far as printing, so
  // the signal lands in the search and not in the selection.
  ASSERT_TRUE(screen.WaitForText(1, "Quarterly report")) << screen.Dump();
  ASSERT_TRUE(screen.WaitForText(21, "   Printing: REPORT.TXT which is  1  of  1 to print.")) << screen.Dump();
  const auto sent = std::chrono::steady_clock::now();
  screen.Signal(SIGTERM);
  const ExitStatus status = run.WaitForExit();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  // The false and the signal number mean death by SIGTERM itself, not an ordinary exit after
  // catching it.
  EXPECT_EQ(status, (ExitStatus{false, 0, SIGTERM})) << Describe(status) << " after " << took.count() << " ms";
  EXPECT_LT(took, 500ms) << "the search went on to its end";
  EXPECT_EQ(screen.RowText(3).find("Device unavailable"), std::string::npos) << screen.Dump();
  EXPECT_TRUE(GaveTheTerminalBack(screen));
}

// The program alone, on the test's network, no terminal: what --list-printers says.
CommandResult ListPrinters() { return RunCommand({QUENDRAVIL_BINARY, "--list-printers"}); }

TEST(ListPrinters, ShowsTheAnnouncedPrinterByNameAndByAddressWithWhatItGets) {
  DnssdNetwork network;
  if (!network.Failure().empty()) GTEST_SKIP() << network.Failure();
  IppEverywherePrinter& printer = network.Announce("Front Desk", "application/pdf");
  if (!printer.Failure().empty()) GTEST_SKIP() << printer.Failure();
  // An assertion and not a skip: the first printer has just started, so this machine can run them.
  ASSERT_EQ(network.Announce("Back Office", "image/pwg-raster").Failure(), "");
  const CommandResult listed = ListPrinters();
  EXPECT_EQ(listed.exit_status, 0) << listed.output;
  const std::string port = printer.Uri().substr(std::string("ipp://localhost:").size());
  const std::string at = port.substr(0, port.find('/'));
  std::string front;
  std::string back;
  std::string unset;
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    // The space after the name keeps a longer name from matching. A line that is not found leaves
    // its string empty, which fails the checks below.
    if (line.starts_with("dnssd:Front Desk ")) front = line;
    if (line.starts_with("dnssd:Back Office ")) back = line;
    if (line.starts_with("LPT1 unset: ")) unset = line;
  }
  EXPECT_NE(front.find(" PDF "), std::string::npos) << listed.output;
  EXPECT_NE(front.find("ipps://localhost:" + at + "/ipp/print"), std::string::npos) << listed.output;
  // Not met by the ipps address checked above, where an s stands before the colon, so both
  // addresses have to be listed.
  EXPECT_NE(front.find("ipp://localhost:" + at + "/ipp/print"), std::string::npos) << listed.output;
  EXPECT_NE(back.find(" PWG raster "), std::string::npos) << listed.output;
  EXPECT_TRUE(unset.starts_with("LPT1 unset: no printer (several")) << listed.output;
  EXPECT_EQ(printer.Jobs().size(), 0u) << "listing printed nothing";
}

TEST(ListPrinters, TheOneAnnouncedIsWhatLpt1UnsetUses) {
  DnssdNetwork network;
  if (!network.Failure().empty()) GTEST_SKIP() << network.Failure();
  for (const char* device : {"/dev/usb/lp0", "/dev/lp0"}) {
    if (::access(device, W_OK) == 0) GTEST_SKIP() << device << " is a printer device here: LPT1 unset prints on it";
  }
  ASSERT_EQ(network.Announce("Front Desk", "application/pdf").Failure(), "");
  const CommandResult listed = ListPrinters();
  EXPECT_EQ(listed.exit_status, 0) << listed.output;
  // The newlines on both sides demand a whole line with nothing after the name, and some other
  // line ahead of it.
  EXPECT_NE(listed.output.find("\nLPT1 unset: dnssd:Front Desk\n"), std::string::npos) << listed.output;
}

class ListPrintersWithNothingThere : public ::testing::TestWithParam<DnssdNetwork::Avahi> {};

TEST_P(ListPrintersWithNothingThere, IsExitStatusOneSayingWhy) {
  const bool absent = GetParam() == DnssdNetwork::Avahi::Absent;
  DnssdNetwork network(GetParam());
  if (!network.Failure().empty()) GTEST_SKIP() << network.Failure();
  // Existence is enough to skip here, where the other tests ask for write access.
  if (::access("/dev/usb/lp0", F_OK) == 0 || ::access("/dev/lp0", F_OK) == 0)
    GTEST_SKIP() << "a printer device is here";
  const CommandResult listed = ListPrinters();
  EXPECT_EQ(listed.exit_status, 1) << listed.output;
  // Nothing may come before this line, so an empty printer list prints no heading or entry first.
  EXPECT_TRUE(listed.output.starts_with("LPT1 unset: no printer (")) << listed.output;
  EXPECT_NE(listed.output.find(absent ? "avahi-daemon is not running" : "no driverless printer announced"),
            std::string::npos)
      << listed.output;
}

INSTANTIATE_TEST_SUITE_P(Avahi, ListPrintersWithNothingThere,
                         ::testing::Values(DnssdNetwork::Avahi::Running, DnssdNetwork::Avahi::Absent),
                         [](const auto& test) {
                           return std::string(test.param == DnssdNetwork::Avahi::Absent ? "NoAvahi" : "AvahiUp");
                         });

}  // namespace
}  // namespace quendravil::testing
