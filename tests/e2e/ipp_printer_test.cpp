// A batch printed through the built program to a driverless network printer, CUPS's
// ippeveprinter on a free port of the loopback, with no CUPS queue in between: each
// listed file is a job of its own, named as a CUPS queue's jobs are, sent as plain
// text where the printer takes it and as a PDF of the printed pages where it takes
// only PDF.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/cups_server.h"
#include "support/ipp_everywhere.h"
#include "support/quendravil_run.h"

namespace quendravil::testing {
namespace {

constexpr const char* kCompletion = "Quendravil jobs completed ... press any key to exit.";

struct FormatCase {
  const char* name;
  std::string formats;   // what the printer lists
  std::string expected;  // the format each job is sent in
  bool encrypted;        // ipps:// (the printer takes both on its one port)
};

void PrintTo(const FormatCase& test, std::ostream* out) { *out << test.name; }

class IppBatch : public ::testing::TestWithParam<FormatCase> {};

// The text a spooled document shows: itself for text, pdftotext's for a PDF.
std::string TextOf(const std::filesystem::path& document, bool pdf) {
  if (!pdf) return ReadAll(document);
  const auto text = document.string() + ".txt";
  RunCommand({"pdftotext", "-layout", document.string(), text});
  return ReadAll(text);
}

TEST_P(IppBatch, SendsEachListedFileAsAJobNamedAsForCups) {
  const FormatCase& test = GetParam();
  IppEverywherePrinter printer(test.formats);
  if (!printer.Failure().empty()) GTEST_SKIP() << printer.Failure();

  std::string uri = printer.Uri();
  if (test.encrypted) uri.replace(0, 3, "ipps");
  QuendravilRun run({.lpt1 = uri, .environment = {}, .shell_command = "exec \"$Q\" 2> err.txt"});
  run.WriteFile("CONTROL.FIL", "REPORT.TXT\r\nMEMO.TXT\r\nLIST.TXT\r\n");
  run.WriteFile("REPORT.TXT", "Quarterly report\r\nNet result: 42\r\n");
  run.WriteFile("MEMO.TXT", "Memo to all staff\r\n");
  run.WriteFile("LIST.TXT", "Item one\r\nItem two\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();
  if (!screen.WaitForText(12, kCompletion)) {
    run.AnswerKeyRequest();
    FAIL() << screen.Dump() << ReadAll(run.Dir() / "err.txt") << printer.Log();
  }
  screen.Type("x");
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);

  std::vector<IppEverywherePrinter::Job> jobs;
  WaitFor([&] {
    jobs = printer.Jobs();
    if (jobs.size() < 3) return false;
    for (const auto& job : jobs) {
      if (job.document.empty()) return false;
    }
    return true;
  });
  if (test.encrypted) {
    EXPECT_TRUE(std::filesystem::exists(printer.TrustedCertificate())) << "trusted on first use, and remembered";
  }
  const std::string name = "QUENDRAVIL control.fil: ";
  const std::vector<std::string> titles = {name + "REPORT.TXT (1 of 3)", name + "MEMO.TXT (2 of 3)",
                                           name + "LIST.TXT (3 of 3)"};
  const std::vector<std::vector<std::string>> lines = {
      {"Quarterly report", "Net result: 42"}, {"Memo to all staff"}, {"Item one", "Item two"}};
  ASSERT_EQ(jobs.size(), titles.size()) << printer.Log();
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(jobs[i].name, titles[i]);
    ASSERT_FALSE(jobs[i].document.empty()) << jobs[i].name << " left no document";
    const std::string document = ReadAll(jobs[i].document);
    const bool pdf = test.expected == "application/pdf";
    EXPECT_EQ(jobs[i].format, test.expected) << jobs[i].document;
    if (pdf) {
      EXPECT_TRUE(document.starts_with("%PDF-")) << jobs[i].document;
    } else {
      EXPECT_EQ(document,
                lines[i].size() == 2 ? lines[i][0] + "\r\n" + lines[i][1] + "\r\n\f\r\n" : lines[i][0] + "\r\n\f\r\n")
          << "the bytes as printed, the form feed line ending the job";
    }
    const std::string text = TextOf(jobs[i].document, pdf);
    for (const auto& line : lines[i]) EXPECT_NE(text.find(line), std::string::npos) << line << " not in " << text;
    for (std::size_t other = 0; other < lines.size(); ++other) {
      if (other != i) {
        EXPECT_EQ(text.find(lines[other][0]), std::string::npos) << "one file per job: " << text;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, IppBatch,
                         ::testing::Values(FormatCase{"TextWhereOffered", "application/pdf,text/plain", "text/plain",
                                                      false},
                                           FormatCase{"PdfWhereOnlyPdfIsTaken", "application/pdf,image/pwg-raster",
                                                      "application/pdf", false},
                                           FormatCase{"OverTls", "text/plain", "text/plain", true}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quendravil::testing
