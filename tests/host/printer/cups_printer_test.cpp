// LPT1 on CUPS, against a private cupsd that this test program starts itself (see
// support/cups_server.h): the queues are raw queues whose backend appends each job
// to a file, so what the printer would receive can be compared byte for byte.

#include "host/printer/cups_printer.h"

#include <cups/cups.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/line_printer.h"
#include "host/printer/lpt1.h"
#include "support/cups_server.h"
#include "support/device_errors.h"
#include "support/temp_dir.h"
#include "support/wait_hooks.h"

namespace quendravil::host {
namespace {

using quendravil::testing::WaitFor;

PrintPlace PlaceTitled(std::string job_title) {
  PrintPlace place;
  place.job_title = std::move(job_title);
  return place;
}

using quendravil::testing::Bytes;
using quendravil::testing::NumberThrownBy;

// Each test prints through a queue of its own on the shared private server.
class CupsPrinterTest : public testing::CupsQueueTest {
 protected:
  CupsPrinter::Options Options() {
    CupsPrinter::Options options;
    options.print_place = [this] {
      ++titles_asked_;
      return PlaceTitled("QUENDRAVIL LIST.TXT");
    };
    return options;
  }

  // What the queue's file holds once it holds `expected` (or more).
  std::string WaitForOutput(const std::string& expected) const { return QueueOutput(expected.size()); }

  bool WaitForStopped() {
    return WaitFor([&] {
      return testing::RunCommand({"lpstat", "-p", queue_}).output.find("disabled") != std::string::npos;
    });
  }

  int titles_asked_ = 0;
};

TEST_F(CupsPrinterTest, BatchPrintsAsOneRawJobByteForByte) {
  CupsPrinter port(queue_, Options());
  console::LinePrinter printer(port);
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    const std::string line = "line " + std::to_string(i) +
                             " \t\x1b"
                             "E\xc4\xff";
    printer.PrinterWriteLine(line);
    expected += line + "\r\n";
  }
  printer.PrinterWriteLine(std::string(100, '='));
  expected += std::string(80, '=') + "\r\n" + std::string(20, '=') + "\r\n";
  printer.PrinterWriteLine(console::CharFromCode(12));
  expected += "\f\r\n";
  EXPECT_EQ(port.Document().kind, DocumentKind::Bytes);
  const int job = port.JobId();
  printer.Close();

  EXPECT_TRUE(WaitForOutput(expected) == expected) << server_->Log();
  EXPECT_EQ(titles_asked_, 1);
  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue_.c_str(), 0, CUPS_WHICHJOBS_ALL);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(jobs[0].id, job);
  EXPECT_STREQ(jobs[0].title, "QUENDRAVIL LIST.TXT");
  cupsFreeJobs(count, jobs);
}

// What the server holds of a queue's jobs, oldest first.
struct JobSeen {
  int id;
  std::string title;
  ipp_jstate_t state;
};

std::vector<JobSeen> JobsOf(const std::string& queue) {
  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
  std::vector<JobSeen> seen;
  for (int i = 0; i < count; ++i) seen.push_back({jobs[i].id, jobs[i].title, jobs[i].state});
  cupsFreeJobs(count, jobs);
  std::sort(seen.begin(), seen.end(), [](const JobSeen& a, const JobSeen& b) { return a.id < b.id; });
  return seen;
}

// Each file of a batch ends with a line that is only a form feed; a file's own
// form-feed lines are the same bytes. Each finishes the job, which the server prints
// while the port is still open, and the next byte opens the next job under the name
// asked for then. The printer receives the stream one job would have carried.
TEST_F(CupsPrinterTest, EachFormFeedLineFinishesAJobThatPrintsWhileTheRunGoesOn) {
  auto options = Options();
  options.print_place = [this] { return PlaceTitled("QUENDRAVIL LIST.TXT: file " + std::to_string(++titles_asked_)); };
  CupsPrinter port(queue_, options);
  console::LinePrinter printer(port);
  const std::string form_feed = console::CharFromCode(12);
  std::string expected;
  const std::vector<std::vector<std::string>> files = {
      {"one", "two"}, {"three", form_feed, "four"}, {"five \f\r\n inside", std::string(85, '-')}};
  for (const auto& lines : files) {
    for (const auto& line : lines) printer.PrinterWriteLine(line);
    printer.PrinterWriteLine(form_feed);
  }
  expected =
      "one\r\ntwo\r\n\f\r\n"
      "three\r\n\f\r\n"
      "four\r\n\f\r\n"
      "five \f\r\n\n inside\r\n" +
      std::string(80, '-') + "\r\n-----\r\n\f\r\n";
  // Every job is finished at its last form feed: nothing waits for the close.
  EXPECT_EQ(WaitForOutput(expected), expected) << server_->Log();
  EXPECT_EQ(titles_asked_, 4) << "the next job is opened by the next byte, not by the form feed";
  const auto jobs = JobsOf(queue_);
  ASSERT_EQ(jobs.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(jobs[i].title, "QUENDRAVIL LIST.TXT: file " + std::to_string(i + 1));
  EXPECT_TRUE(WaitFor([&] {
    const auto now = JobsOf(queue_);
    return std::all_of(now.begin(), now.end(), [](const JobSeen& job) { return job.state == IPP_JSTATE_COMPLETED; });
  }));
  printer.Close();
  EXPECT_EQ(JobsOf(queue_).size(), 4u) << "the close after a finished job opens none";
}

TEST_F(CupsPrinterTest, QueueDisabledBetweenFilesIsNotReadyAtTheNextFilesFirstLine) {
  CupsPrinter port(queue_, Options());  // the state checks' own pace: once a second
  console::LinePrinter printer(port);
  printer.PrinterWriteLine("file 1");
  printer.PrinterWriteLine(console::CharFromCode(12));
  EXPECT_EQ(WaitForOutput("file 1\r\n\f\r\n"), "file 1\r\n\f\r\n");
  server_->Must({"cupsdisable", queue_});
  EXPECT_EQ(NumberThrownBy([&] { port.Write(Bytes("file 2\r\n")); }), console::error::kDeviceTimeout);
  printer.Close();
  server_->Must({"cupsenable", queue_});
  EXPECT_EQ(JobsOf(queue_).size(), 1u) << "no job for a file the queue could not take";
}

// The queue is deleted while the job's document streams: the finish is refused.
// During the run the next line raises it; at the close it is told to the owner for
// the line after the end.
TEST_F(CupsPrinterTest, RefusedFinishIsAFaultAtTheNextLineOrReportedAtTheClose) {
  auto deleted_mid_document = [this](std::vector<std::string>& reports) {
    auto options = Options();
    options.report_at_close = [&reports](std::string what) { reports.push_back(std::move(what)); };
    server_->AddQueue(queue_);
    auto port = std::make_unique<CupsPrinter>(queue_, options);
    port->Open();
    port->Write(Bytes("doomed\r\n"));
    server_->Must({"lpadmin", "-x", queue_});
    return port;
  };
  {
    std::vector<std::string> reports;
    auto port = deleted_mid_document(reports);
    const std::string form_feed_line = "\f\r\n";
    const int at_form_feed = NumberThrownBy([&] { port->Write(Bytes(form_feed_line)); });
    const int next = NumberThrownBy([&] { port->Write(Bytes("next\r\n")); });
    EXPECT_EQ(at_form_feed, 0) << "the line's bytes were taken; the finish after them was not";
    EXPECT_EQ(next, console::error::kDeviceFault);
    port->Close();
    EXPECT_TRUE(reports.empty()) << "raised once, not told again: " << reports.front();
  }
  {
    std::vector<std::string> reports;
    auto port = deleted_mid_document(reports);
    const int job = port->JobId();
    port->Close();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].starts_with("the server did not take the document of job " + std::to_string(job)))
        << reports[0];
  }
}

// A queue whose driver (a PPD) takes text and no PDF gets the text as UTF-8, each job
// ending with its form feed. This PPD's filter line passes text to the backend as it
// is, so the bytes can be seen.
TEST_F(CupsPrinterTest, TextOnlyDriverQueueGetsUtf8Text) {
  const auto ppd = server_->Root() / "home" / "text.ppd";
  std::ofstream(ppd) << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                        "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n"
                        "*PCFileName: \"TEXT.PPD\"\n*Manufacturer: \"Test\"\n"
                        "*Product: \"(Text Printer)\"\n*ModelName: \"Test Text Printer\"\n"
                        "*ShortNickName: \"Test Text Printer\"\n*NickName: \"Test Text Printer\"\n"
                        "*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n*ColorDevice: False\n"
                        "*DefaultColorSpace: Gray\n*FileSystem: False\n*Throughput: \"1\"\n"
                        "*cupsFilter: \"text/plain 0 -\"\n"
                        "*OpenUI *PageSize: PickOne\n*DefaultPageSize: A4\n*PageSize A4: \"\"\n"
                        "*CloseUI: *PageSize\n*DefaultPageRegion: A4\n*PageRegion A4: \"\"\n"
                        "*DefaultImageableArea: A4\n*ImageableArea A4: \"0 0 595 842\"\n"
                        "*DefaultPaperDimension: A4\n*PaperDimension A4: \"595 842\"\n";
  server_->Must({"lpadmin", "-p", queue_, "-P", ppd.string()});
  CupsPrinter port(queue_, Options());
  console::LinePrinter printer(port);
  printer.PrinterWriteLine(
      "page one \xC9\xCD\xBB caf\x82\x1b"
      "E");
  printer.PrinterWriteLine(console::CharFromCode(12));
  printer.PrinterWriteLine("page two");
  printer.PrinterWriteLine(console::CharFromCode(12));
  EXPECT_EQ(port.Document().kind, DocumentKind::Utf8Text);
  printer.Close();
  // The printer code ESC E is consumed, not written.
  const std::string expected = "page one ╔═╗ café\r\n\fpage two\r\n\f";
  EXPECT_EQ(WaitForOutput(expected), expected) << server_->Log();
  // Each file's job is plain text.
  const std::string log = server_->Log();
  std::size_t text_jobs = 0;
  for (auto at = log.find("File of type text/plain queued"); at != std::string::npos;
       at = log.find("File of type text/plain queued", at + 1)) {
    ++text_jobs;
  }
  EXPECT_EQ(text_jobs, 2u) << log;
  EXPECT_EQ(JobsOf(queue_).size(), 2u);
}

// The generic PDF printer of cups-filters, a driver that takes PDF.
constexpr const char* kGenericPdfPpd = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";

std::string PdfText(const std::filesystem::path& pdf) {
  return testing::RunCommand({"pdftotext", "-layout", pdf.string(), "-"}).output;
}

// A queue with a driver gets the pages as a PDF on its default paper; told "#raw" it
// gets the bytes, told "#text" UTF-8 text, which CUPS's own filter makes a PDF of
// with no blank sheet after the text; a word after "#" that is no kind is no printer.
TEST_F(CupsPrinterTest, DriverQueueGetsPdfOnItsPaperUnlessToldOtherwise) {
  if (::access(kGenericPdfPpd, R_OK) != 0) GTEST_SKIP() << "cups-filters is not installed";
  const std::string queue = queue_ + "_pdf";
  const auto jobs = server_->AddDriverQueue(queue, kGenericPdfPpd);
  server_->Must({"lpadmin", "-p", queue, "-o", "PageSize=Letter"});
  const std::string line =
      "\xC9\xCD\xBB caf\x82\x1b"
      "E";
  struct Case {
    const char* suffix;
    const char* text;  // what the job's document shows, or holds
    bool pdf;
  } cases[] = {{"", "╔═╗ café", true},
               {"#raw",
                "\xC9\xCD\xBB caf\x82\x1b"
                "E\r\n\f\r\n",
                false},
               // CUPS's text filter embeds its fonts with no map back to the characters,
               // so pdftotext cannot read them; the text's bytes are checked above.
               {"#text", nullptr, true}};
  std::size_t done = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.suffix);
    const std::string value = "cups:" + queue + test.suffix;
    const auto port = MakeLpt1(value.c_str(), {});
    console::LinePrinter printer(*port);
    printer.PrinterWriteLine(line);
    printer.PrinterWriteLine(console::CharFromCode(12));
    printer.Close();
    ++done;
    std::vector<std::filesystem::path> documents;
    ASSERT_TRUE(WaitFor([&] {
      documents = testing::CupsServer::JobFiles(jobs);
      return documents.size() >= done && testing::RunCommand({"lpstat", "-o", queue}).output.empty();
    })) << server_->Log();
    const std::filesystem::path& document = documents.back();
    const std::string bytes = testing::ReadAll(document);
    if (!test.pdf) {
      EXPECT_EQ(bytes, test.text);
      continue;
    }
    EXPECT_NE(bytes.find("%PDF-"), std::string::npos);
    if (test.text) {
      EXPECT_NE(PdfText(document).find(test.text), std::string::npos) << PdfText(document);
    }
    const std::string info = testing::RunCommand({"pdfinfo", document.string()}).output;
    EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
    if (*test.suffix == '\0') {
      EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << "the queue's paper: " << info;
    }
  }
  const std::string wrong = "cups:" + queue + "#pdfx";
  const auto port = MakeLpt1(wrong.c_str(), {});
  try {
    port->Open();
    FAIL() << "opened";
  } catch (const console::DeviceError& refused) {
    EXPECT_EQ(refused.number, console::error::kDeviceUnavailable);
    EXPECT_NE(refused.cause.find("\"raw\""), std::string::npos) << refused.cause;
  }
}

TEST_F(CupsPrinterTest, TitleIsAskedForOnlyWhenTheFirstLineComes) {
  Lpt1Options options;
  options.print_place = [this] {
    ++titles_asked_;
    return PlaceTitled("T");
  };
  auto port = MakeLpt1(("cups:" + queue_).c_str(), options);
  EXPECT_EQ(titles_asked_, 0);
  port->Open();
  EXPECT_EQ(titles_asked_, 1);
  port->Close();
}

TEST_F(CupsPrinterTest, DocumentIsStreamedAsTheLinesCome) {
  CupsPrinter port(queue_, Options());
  port.Open();
  const std::string line(99, 'x');
  std::size_t sent = 0;
  for (int i = 0; i < 20000; ++i, sent += line.size()) port.Write(Bytes(line + "\n"));
  sent += 20000;
  // The spooler holds the document's bytes while the job is still open; only the
  // transport's 32 KB buffer may trail.
  const std::uintmax_t trail = 32768;
  const auto spool = server_->Root() / "spool";
  const bool spooled = WaitFor([&] {
    for (const auto& entry : std::filesystem::directory_iterator(spool)) {
      if (entry.is_regular_file() && entry.file_size() + trail >= sent) return true;
    }
    return false;
  });
  EXPECT_TRUE(spooled);
  port.Close();
  EXPECT_EQ(WaitForOutput(std::string(sent, '?')).size(), sent);
}

TEST_F(CupsPrinterTest, InterruptedRunStillDeliversEveryByteSent) {
  CupsPrinter port(queue_, Options());
  console::LinePrinter printer(port);
  printer.PrinterWriteLine("first");
  printer.PrinterWriteLine("second");
  printer.Close();  // the end sequence after a fatal error does just this
  EXPECT_EQ(WaitForOutput("first\r\nsecond\r\n"), "first\r\nsecond\r\n");
}

// The server stops reading (SIGSTOP) while a long document streams: the port waits
// for it and runs the machine's wait hooks meanwhile.
class StoppedServer {
 public:
  explicit StoppedServer(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
  ~StoppedServer() { Resume(); }
  void Resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

struct Termination {};

// The hooks are set once the port is open: on a loaded machine the server may be
// slow to answer the open's own requests, and those waits are not the ones looked at.
TEST_F(CupsPrinterTest, StalledServerRunsTheWaitHooks) {
  auto options = Options();
  int before_waits = 0;
  int waits = 0;
  testing::WaitHooks hooks;
  options.waits = &hooks;
  CupsPrinter port(queue_, options);
  port.Open();
  const std::string chunk(65536, 'x');
  StoppedServer stop(server_->Pid());
  hooks.before_wait = [&] { ++before_waits; };
  hooks.while_waiting = [&] {
    if (++waits == 5) stop.Resume();
  };
  for (int i = 0; i < 64; ++i) port.Write(Bytes(chunk));
  EXPECT_GE(waits, 5);
  EXPECT_GE(before_waits, 1);
  port.Close();
  EXPECT_EQ(WaitForOutput(std::string(64 * chunk.size(), 'x')).size(), 64 * chunk.size());
}

TEST_F(CupsPrinterTest, WaitEndedByTheMachineLeavesLibcupsCleanly) {
  auto options = Options();
  testing::WaitHooks hooks;
  options.waits = &hooks;
  CupsPrinter port(queue_, options);
  port.Open();
  const std::string chunk(65536, 'x');
  {
    StoppedServer stop(server_->Pid());
    hooks.while_waiting = [] { throw Termination{}; };  // not before: the open may wait too
    EXPECT_THROW(
        {
          for (int i = 0; i < 64; ++i) port.Write(Bytes(chunk));
        },
        Termination);
  }
  port.Close();  // never throws, whatever state the stream is in
}

TEST_F(CupsPrinterTest, DisabledQueueIsNotReady) {
  server_->Must({"cupsdisable", "-r", "test pause", queue_});
  CupsPrinter port(queue_, Options());
  EXPECT_EQ(NumberThrownBy([&] { port.Open(); }), console::error::kDeviceTimeout);
}

TEST_F(CupsPrinterTest, RejectingQueueIsNotReady) {
  server_->Must({"cupsreject", "-r", "test reject", queue_});
  CupsPrinter port(queue_, Options());
  EXPECT_EQ(NumberThrownBy([&] { port.Open(); }), console::error::kDeviceTimeout);
}

TEST_F(CupsPrinterTest, QueueStoppedWhileTheJobRunsIsNotReadyAndKeepsWhatWasSent) {
  auto options = Options();
  options.check_interval = std::chrono::milliseconds(0);
  CupsPrinter port(queue_, options);
  port.Open();
  port.Write(Bytes("before\r\n"));
  server_->Must({"cupsdisable", queue_});
  EXPECT_EQ(NumberThrownBy([&] { port.Write(Bytes("after\r\n")); }), console::error::kDeviceTimeout);
  port.Close();
  server_->Must({"cupsenable", queue_});
  EXPECT_EQ(WaitForOutput("before\r\n"), "before\r\n");
}

TEST_F(CupsPrinterTest, MissingQueueIsNoPrinter) {
  auto port = MakeLpt1("cups:NoSuchQueue", {});
  EXPECT_EQ(NumberThrownBy([&] { port->Open(); }), console::error::kDeviceUnavailable);
}

TEST_F(CupsPrinterTest, UnsetWithoutPrinterDeviceUsesTheDefaultDestination) {
  server_->SetDefault(queue_);
  auto port = MakeLpt1(
      nullptr, {.print_place = {}, .waits = {}, .printer_devices = {"/nonexistent/lp0"}, .report_at_close = {}});
  port->Open();
  port->Write(Bytes("to the default\r\n"));
  port->Close();
  EXPECT_EQ(WaitForOutput("to the default\r\n"), "to the default\r\n");
}

TEST_F(CupsPrinterTest, UnsetWithoutDefaultDestinationIsNoPrinter) {
  auto port = MakeLpt1(nullptr, {.print_place = {}, .waits = {}, .printer_devices = {}, .report_at_close = {}});
  EXPECT_EQ(NumberThrownBy([&] { port->Open(); }), console::error::kDeviceUnavailable);
}

TEST_F(CupsPrinterTest, NoServerIsNoPrinter) {
  const testing::TempDir dir;
  const std::string dead = (dir / "no-cupsd.sock").string();
  cupsSetServer(dead.c_str());
  for (const char* value : {"cups", "cups:x", static_cast<const char*>(nullptr)}) {
    auto port = MakeLpt1(value, {.print_place = {}, .waits = {}, .printer_devices = {}, .report_at_close = {}});
    EXPECT_EQ(NumberThrownBy([&] { port->Open(); }), console::error::kDeviceUnavailable) << (value ? value : "unset");
  }
  cupsSetServer(nullptr);  // back to CUPS_SERVER
}

struct ReasonCase {
  const char* reason;  // what the backend reports before it fails
  int number;
};

void PrintTo(const ReasonCase& test, std::ostream* out) { *out << test.reason; }

class CupsReasonTest : public CupsPrinterTest, public ::testing::WithParamInterface<ReasonCase> {};

// The backend fails a job the way a printer's backend does (STATE: +REASON, exit 4),
// which stops the queue with that reason.
TEST_P(CupsReasonTest, StoppedQueueReportsItsReason) {
  server_->FailJobs(queue_, GetParam().reason);
  const auto file = server_->Root() / "home" / (queue_ + ".txt");
  { std::ofstream(file) << "x\n"; }
  server_->Must({"lp", "-d", queue_, file.string()});
  ASSERT_TRUE(WaitForStopped()) << server_->Log();
  server_->ClearFailure(queue_);
  CupsPrinter port(queue_, Options());
  EXPECT_EQ(NumberThrownBy([&] { port.Open(); }), GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(Backend, CupsReasonTest,
                         ::testing::Values(ReasonCase{"media-empty-error", console::error::kOutOfPaper},
                                           ReasonCase{"media-needed", console::error::kOutOfPaper},
                                           ReasonCase{"door-open-error", console::error::kDeviceFault},
                                           ReasonCase{"offline-report", console::error::kDeviceTimeout}));

struct QueueCase {
  QueueState queue;
  int number;
};

void PrintTo(const QueueCase& test, std::ostream* out) {
  *out << test.queue.printer_state << (test.queue.accepting_jobs ? " accepting " : " rejecting ")
       << test.queue.state_reasons;
}

class QueueConditionTest : public ::testing::TestWithParam<QueueCase> {};

TEST_P(QueueConditionTest, GivesTheNumber) { EXPECT_EQ(ConditionFromQueue(GetParam().queue), GetParam().number); }

INSTANTIATE_TEST_SUITE_P(
    Table, QueueConditionTest,
    ::testing::Values(QueueCase{{3, true, "none", ""}, 0}, QueueCase{{4, true, "none", ""}, 0},
                      QueueCase{{4, true, "media-low-warning,offline-report", ""}, 0},
                      QueueCase{{4, true, "media-empty-warning", ""}, 0},
                      QueueCase{{4, true, "media-empty-error", ""}, console::error::kOutOfPaper},
                      QueueCase{{4, true, "toner-empty-error", ""}, console::error::kDeviceFault},
                      QueueCase{{3, false, "none", ""}, console::error::kDeviceTimeout},
                      QueueCase{{5, true, "paused", ""}, console::error::kDeviceTimeout},
                      QueueCase{{5, true, "media-empty-warning,paused", ""}, console::error::kOutOfPaper},
                      QueueCase{{5, true, "other-error,media-needed", ""}, console::error::kOutOfPaper},
                      QueueCase{{5, true, "paused,cover-open-error", ""}, console::error::kDeviceFault}));

}  // namespace
}  // namespace quendravil::host
