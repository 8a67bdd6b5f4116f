// LPT1 on a CUPS queue, through the built program: QUENDRAVIL_LPT1=cups:QUEUE
// against a private cupsd of this test program (support/cups_server.h), whose raw
// queues append each job to a file. Each listed file is a job of its own, named
// after it and printed while the run goes on; together they hold every byte the run
// sent, also when the run was cut short. A queue that takes no jobs, one that does not exist and a server that is
// not there end the run at its first line with their reports.

#include <cups/cups.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/cups_server.h"
#include "support/quendravil_run.h"

namespace quendravil::testing {
namespace {

constexpr const char* kKeyRequest = "Hit any key to return to system";
constexpr const char* kCompletion = "Quendravil jobs completed ... press any key to exit.";

// A batch printed to the test's own queue through the built program.
class CupsBatch : public CupsQueueTest {
 protected:
  QuendravilOptions Options(const std::string& lpt1) const {
    return {.lpt1 = lpt1, .environment = {"CUPS_SERVER=" + server_->SocketPath()}, .shell_command = {}};
  }

  // The names of the queue's jobs, oldest first.
  std::vector<std::string> JobTitles() const {
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue_.c_str(), 0, CUPS_WHICHJOBS_ALL);
    std::vector<std::pair<int, std::string>> by_id;
    for (int i = 0; i < count; ++i) by_id.emplace_back(jobs[i].id, jobs[i].title);
    cupsFreeJobs(count, jobs);
    std::sort(by_id.begin(), by_id.end());
    std::vector<std::string> titles;
    for (const auto& [id, title] : by_id) titles.push_back(title);
    return titles;
  }
};

// The report of a printer that fails at the first line: the line echoed on row 1,
// the report on row 3, the key request on row 5.
std::string FirstLineFaultProblems(const VtScreen& s, const std::string& first_line, const std::string& message) {
  std::string problems = RowProblems(s, 1, {first_line, ""}) + RowProblems(s, 4, {"", kKeyRequest});
  if (!IsReportLine(s.RowText(3), message)) problems += "row 3 reads \"" + s.RowText(3) + "\"\n";
  return problems;
}

// A one-line batch whose printer fails at its first line: the line echoed, the
// report with `message` below it, the key request, exit status 0.
void ExpectFaultAtTheFirstLine(QuendravilOptions options, const std::string& message) {
  QuendravilRun run(std::move(options));
  run.WriteFile("CONTROL.FIL", "A.TXT\r\n");
  run.WriteFile("A.TXT", "First line\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  ASSERT_TRUE(
      Eventually(run.Screen(), [&](const VtScreen& s) { return FirstLineFaultProblems(s, "First line", message); }));
  const ExitStatus status = run.AnswerKeyRequest();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
}

// A listed file's own form-feed line ends a job too: CODES.TXT makes two jobs of the
// same name. The printer has every byte while the completion screen still sounds.
TEST_F(CupsBatch, PrintsEachListedFileAsARawJobOfItsOwnWhileTheRunGoesOn) {
  QuendravilRun run(Options("cups:" + queue_));
  run.WriteFile("CONTROL.FIL", "REPORT.TXT\r\nEMPTY.TXT\r\nCODES.TXT\r\nREPORT.TXT\r\n");
  run.WriteFile("REPORT.TXT", "Quarterly report\r\nNet result: 42\r\n");
  run.WriteFile("EMPTY.TXT", "");
  run.WriteFile("CODES.TXT", std::string(90, 'W') +
                                 "\r\nTab\there\r\nEsc\x1b"
                                 "E\r\n\f\r\nN" +
                                 std::string(1, '\0') + "UL\r\nHigh \x80\xff\r\nEnd\x1anever\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitForText(12, kCompletion)) << screen.Dump();

  const std::string report = "Quarterly report\r\nNet result: 42\r\n\f\r\n";
  const std::string expected = report +    // REPORT.TXT
                               "\f\r\n" +  // EMPTY.TXT
                               std::string(80, 'W') + "\r\n" + std::string(10, 'W') + "\r\n" + "Tab\there\r\n" +
                               "Esc\x1b"
                               "E\r\n" +
                               "\f\r\n" + "NUL\r\n" + "High \x80\xff\r\n" + "End\r\n" + "\f\r\n" +  // CODES.TXT
                               report;                                                              // REPORT.TXT again
  EXPECT_EQ(Difference(expected, QueueOutput(expected.size())), "") << server_->Log();
  EXPECT_TRUE(screen.WaitForText(12, kCompletion)) << "no key was pressed: " << screen.Dump();
  EXPECT_FALSE(screen.OutputEnded());

  const std::string name = "QUENDRAVIL control.fil: ";
  const std::vector<std::string> titles = {name + "REPORT.TXT (1 of 4)", name + "EMPTY.TXT (2 of 4)",
                                           name + "CODES.TXT (3 of 4)", name + "CODES.TXT (3 of 4)",
                                           name + "REPORT.TXT (4 of 4)"};
  EXPECT_EQ(JobTitles(), titles);
  const std::string log = server_->Log();
  EXPECT_NE(log.find("File of type application/vnd.cups-raw queued"), std::string::npos) << log;
  EXPECT_EQ(log.find("File of type text/plain queued"), std::string::npos) << "sent raw: no filter came between";

  screen.Type("x");
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
  EXPECT_EQ(JobTitles().size(), titles.size()) << "the end opens no job of its own";
}

// The title README.md shows for the example batch's first job is the title a real run
// gives it.
TEST_F(CupsBatch, ReadmesJobTitleIsTheExampleBatchsFirstJob) {
  const std::filesystem::path source = QUENDRAVIL_SOURCE_DIR;
  std::istringstream readme(ReadAll(source / "README.md"));
  std::string shown;
  for (std::string line; std::getline(readme, line);) {
    if (line.starts_with("    QUENDRAVIL ")) shown = line.substr(4);
  }
  ASSERT_FALSE(shown.empty()) << "README.md shows no job title on a line of its own";

  QuendravilRun run(Options("cups:" + queue_));
  for (const auto& entry : std::filesystem::directory_iterator(source / "examples")) {
    run.WriteFile(entry.path().filename().string(), ReadAll(entry.path()));
  }
  run.Start();
  run.SelectControlFile("control.fil");
  ASSERT_TRUE(run.Screen().WaitForText(12, kCompletion)) << run.Screen().Dump();
  const std::vector<std::string> titles = JobTitles();
  ASSERT_FALSE(titles.empty()) << server_->Log();
  EXPECT_EQ(titles.front(), shown);
  run.Screen().Type("x");
  EXPECT_EQ(run.WaitForExit(), (ExitStatus{true, 0, 0}));
}

TEST_F(CupsBatch, StopKeyStillDeliversEveryByteSentBefore) {
  QuendravilRun run(Options("cups:" + queue_));
  run.WriteFile("CONTROL.FIL", "A.TXT\r\nB.TXT\r\n");
  run.WriteFile("A.TXT", "A1\r\nA2\r\nA3\r\n");
  run.WriteFile("B.TXT", "B1\r\nB2\r\nB3\r\nB4\r\n");
  run.Start();
  // The ready key; x before A.TXT; a, b, c after its lines; d before B.TXT; e after
  // B1; s after B2.
  run.SelectControlFile("control.fil", " xabcdes");
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitForText(1, "User abort ...")) << screen.Dump();
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
  const std::string expected = "A1\r\nA2\r\nA3\r\n\f\r\nB1\r\nB2\r\n";
  EXPECT_EQ(Difference(expected, QueueOutput(expected.size())), "") << server_->Log();
  EXPECT_EQ(JobTitles(), (std::vector<std::string>{"QUENDRAVIL control.fil: A.TXT (1 of 2)",
                                                   "QUENDRAVIL control.fil: B.TXT (2 of 2)"}));
}

TEST_F(CupsBatch, MissingListedFileStillDeliversEveryByteSentBefore) {
  QuendravilRun run(Options("cups:" + queue_));
  run.WriteFile("CONTROL.FIL", "A.TXT\r\nMISSING.TXT\r\n");
  run.WriteFile("A.TXT", "A1\r\nA2\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();
  ASSERT_TRUE(Eventually(screen, [](const VtScreen& s) {
    return s.RowText(2).starts_with("File not found in module QUENDRA  at address ") &&
                   s.RowText(4).starts_with(kKeyRequest)
               ? std::string()
               : std::string("no report of 53 on row 2\n");
  }));
  const ExitStatus status = run.AnswerKeyRequest();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
  const std::string expected = "A1\r\nA2\r\n\f\r\n";
  EXPECT_EQ(Difference(expected, QueueOutput(expected.size())), "") << server_->Log();
}

TEST_F(CupsBatch, DisabledQueueIsADeviceTimeout) {
  server_->Must({"cupsdisable", queue_});
  ExpectFaultAtTheFirstLine(Options("cups:" + queue_), "Device timeout");
}

TEST_F(CupsBatch, QueueThatDoesNotExistIsDeviceUnavailable) {
  ExpectFaultAtTheFirstLine(Options("cups:" + queue_ + "_missing"), "Device unavailable");
}

// Needs no server: the point is that there is none.
TEST(CupsWithoutServer, IsDeviceUnavailable) {
  TempDir nowhere;
  ExpectFaultAtTheFirstLine(
      {.lpt1 = "cups", .environment = {"CUPS_SERVER=" + (nowhere / "no-cupsd.sock").string()}, .shell_command = {}},
      "Device unavailable");
}

}  // namespace
}  // namespace quendravil::testing
