// LPT1 on a CUPS queue, through the built program: QUENDRAVIL_LPT1=cups:QUEUE
// against a private cupsd of this test program (support/cups_server.h), whose raw
// queues append each job to a file. Each listed file is a job of its own, named
// after it and printed while the run goes on; together they hold every byte the run
// sent, also when the run was cut short. A queue that takes no jobs, one that does not exist and a server that is
// not there end the run at its first line with their reports.

#include <cups/cups.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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
// How long a run may take to hand its jobs to the server: the run waits on each of
// the server's answers, which on a loaded machine come slowly. It only bounds a hang.
constexpr std::chrono::seconds kThroughTheServer{60};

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
  ASSERT_TRUE(screen.WaitForText(12, kCompletion, kThroughTheServer)) << screen.Dump();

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

// The generic PDF printer of cups-filters: a driver that passes PDF to the printer.
constexpr const char* kGenericPdfPpd = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";

// What the text of a PDF reads, and its sheets, by poppler's tools.
std::string PdfText(const std::filesystem::path& pdf) { return RunCommand({"pdftotext", pdf.string(), "-"}).output; }

int PdfPageCount(const std::filesystem::path& pdf) {
  const std::string info = RunCommand({"pdfinfo", pdf.string()}).output;
  const auto at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// Box drawing, accented letters and form feeds, one file with nothing to print: the same
// batch to a queue with a driver and to a raw queue beside it. The driver queue gets a
// PDF a job, each holding the sheets its file makes and no blank one (the page log says
// so too), the text the right characters; the empty file makes no job. The raw queue
// gets the stream, byte for byte.
TEST_F(CupsBatch, DriverQueueGetsThePagesAsPdfAndARawQueueTheBytes) {
  if (::access(kGenericPdfPpd, R_OK) != 0) GTEST_SKIP() << "cups-filters is not installed";
  const std::string driver_queue = queue_ + "_pdf";
  const auto jobs = server_->AddDriverQueue(driver_queue, kGenericPdfPpd);
  const auto write_batch = [](QuendravilRun& run) {
    run.WriteFile("CONTROL.FIL", "BOX.TXT\r\nEMPTY.TXT\r\nTWO.TXT\r\nLONG.TXT\r\n");
    run.WriteFile("BOX.TXT", "\xC9\xCD\xCD\xBB\r\n\xBA\x82\x81\xBA\r\n\xC8\xCD\xCD\xBC\r\ncaf\x82 M\x81nchen\r\n");
    run.WriteFile("EMPTY.TXT", "");
    // A form feed inside a line: one job, two sheets.
    run.WriteFile("TWO.TXT", "Sheet one\r\n\fSheet two\r\n");
    std::string long_file;
    for (int line = 1; line <= 70; ++line) long_file += "Line " + std::to_string(line) + "\r\n";
    run.WriteFile("LONG.TXT", long_file);
  };
  for (const std::string& queue : {driver_queue, queue_}) {
    QuendravilRun run(Options("cups:" + queue));
    write_batch(run);
    run.Start();
    run.SelectControlFile("control.fil");
    FinishAtTheCompletionScreen(run, kThroughTheServer);
  }

  const std::vector<int> sheets = {1, 2, 2};
  // The page log: a line a job, with the sheets its filters counted.
  const auto logged_sheets = [&] {
    std::vector<int> logged;
    std::istringstream page_log(server_->PageLog());
    for (std::string line; std::getline(page_log, line);) {
      if (!line.starts_with(driver_queue + " ")) continue;
      const auto total = line.find("] total ");
      if (total != std::string::npos) logged.push_back(std::atoi(line.c_str() + total + 8));
    }
    return logged;
  };
  // A job is logged once its backend is done with it.
  ASSERT_TRUE(WaitFor([&] { return logged_sheets().size() >= sheets.size(); })) << server_->Log();
  const std::vector<std::filesystem::path> documents = CupsServer::JobFiles(jobs);
  ASSERT_EQ(documents.size(), 3u) << "no job for the empty file";
  for (std::size_t i = 0; i < documents.size(); ++i) {
    // The driver puts the printer's job language in front (PJL's ENTER LANGUAGE = PDF).
    EXPECT_NE(ReadAll(documents[i]).find("%PDF-"), std::string::npos) << documents[i];
    EXPECT_EQ(PdfPageCount(documents[i]), sheets[i]) << documents[i];
  }
  const std::string box = PdfText(documents[0]);
  for (const char* text : {"╔══╗", "║éü║", "╚══╝", "café München"}) {
    EXPECT_NE(box.find(text), std::string::npos) << text << " not in " << box;
  }
  EXPECT_NE(PdfText(documents[2]).find("Line 70"), std::string::npos);
  const std::vector<int> logged = logged_sheets();
  EXPECT_EQ(logged, sheets) << server_->PageLog();
  const std::string log = server_->Log();
  EXPECT_NE(log.find("File of type application/pdf queued"), std::string::npos) << log;

  std::string expected =
      "\xC9\xCD\xCD\xBB\r\n\xBA\x82\x81\xBA\r\n\xC8\xCD\xCD\xBC\r\ncaf\x82 M\x81nchen\r\n\f\r\n"
      "\f\r\n"
      "Sheet one\r\n\fSheet two\r\n\f\r\n";
  for (int line = 1; line <= 70; ++line) expected += "Line " + std::to_string(line) + "\r\n";
  expected += "\f\r\n";
  EXPECT_EQ(Difference(expected, QueueOutput(expected.size())), "") << server_->Log();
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
  ASSERT_TRUE(run.Screen().WaitForText(12, kCompletion, kThroughTheServer)) << run.Screen().Dump();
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
  ASSERT_TRUE(screen.WaitForText(1, "User abort ...", kThroughTheServer)) << screen.Dump();
  const ExitStatus status = run.WaitForExit(kThroughTheServer);  // the open job is finished first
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
