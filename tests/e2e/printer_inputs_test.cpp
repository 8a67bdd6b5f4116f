// LPT1 on a path that is one of the run's own files, through the built program: a
// file printer would append to a file while the run reads it, and a PDF would
// replace it. Each case ends with 55 "File already open" where the open that finds
// it happens (LPT1's at the first line, or the listed file's at its turn), the
// user's file exactly as it was, and the line after the end naming both files.
// Standard error goes to a file, so that the terminal shows the screen alone.

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/quendravil_run.h"

namespace quendravil::testing {
namespace {

constexpr char kKeyRequest[] = "Hit any key to return to system";
constexpr char kAlpha[] = "alpha\r\n";
constexpr char kSelf[] = "first line of self\r\nsecond line of self\r\n";
constexpr char kBeta[] = "beta\r\n";

struct SelfPrintCase {
  const char* name;
  std::string lpt1;    // QUENDRAVIL_LPT1, relative to the run's directory
  std::string listed;  // CONTROL.FIL's bytes
  std::string victim;  // the user's file that LPT1 must not touch; its bytes before the run must stay
  // Where the 55 comes: the entry whose status line stands, the report's row, and
  // the echo area's first row (the first line in hand, or nothing at a file's open).
  int entry;
  int of;
  std::string entry_name;
  int report_row;
  std::string row_1;
  // What the line after the end holds besides the message and its number.
  std::vector<std::string> fragments;
};

void PrintTo(const SelfPrintCase& test, std::ostream* out) { *out << test.name; }

// The program's own lines of what it wrote to standard error, each with its line
// end; a sanitizer's notes in a test build are not the program's.
std::vector<std::string> ProgramLines(const std::string& said) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < said.size()) {
    const std::size_t end = std::min(said.find('\n', start), said.size() - 1);
    std::string line = said.substr(start, end + 1 - start);
    if (line.starts_with("quendravil: ")) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

class LptOnAnInput : public ::testing::TestWithParam<SelfPrintCase> {};

TEST_P(LptOnAnInput, IsRefusedWithFileAlreadyOpenAndTheFileStaysAsItWas) {
  const SelfPrintCase& test = GetParam();
  QuendravilRun run({.lpt1 = test.lpt1, .environment = {}, .shell_command = "exec \"$Q\" --exit-status 2> err.txt"});
  run.WriteFile("control.fil", test.listed);
  run.WriteFile("a.txt", kAlpha);
  run.WriteFile("self.txt", kSelf);
  run.WriteFile("b.txt", kBeta);
  const bool victim_exists = std::filesystem::exists(run.Dir() / test.victim);
  const std::string victim_before = victim_exists ? ReadAll(run.Dir() / test.victim) : std::string();
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();

  const std::string status_line = "   Printing: " + test.entry_name + " which is  " + std::to_string(test.entry) +
                                  "  of  " + std::to_string(test.of) + " to print.";
  const auto problems = [&](const VtScreen& s) -> std::string {
    std::string found;
    if (!IsReportLine(s.RowText(test.report_row), "File already open")) {
      found += "row " + std::to_string(test.report_row) + ": " + s.RowText(test.report_row) + "\n";
    }
    if (!s.RowText(test.report_row + 2).starts_with(kKeyRequest)) found += "no key request\n";
    if (s.RowText(1) != test.row_1 + std::string(80 - test.row_1.size(), ' ')) found += "row 1: " + s.RowText(1) + "\n";
    if (!s.RowText(21).starts_with(status_line)) found += "row 21: " + s.RowText(21) + "\n";
    return found;
  };
  ASSERT_TRUE(Eventually(screen, problems));
  const ExitStatus status = run.AnswerKeyRequest();
  EXPECT_EQ(status, (ExitStatus{true, 55, 0})) << Describe(status);

  if (victim_exists) {
    EXPECT_EQ(Difference(victim_before, ReadAll(run.Dir() / test.victim)), "") << test.victim << " was changed";
  }
  const std::vector<std::string> lines = ProgramLines(ReadAll(run.Dir() / "err.txt"));
  ASSERT_EQ(lines.size(), 1u) << "one line: " << ReadAll(run.Dir() / "err.txt");
  const std::string& said = lines[0];
  EXPECT_TRUE(said.starts_with("quendravil: File already open (error 55): ")) << said;
  EXPECT_TRUE(said.ends_with("\n")) << said;
  const std::string host_victim = (run.Dir() / test.victim).string();
  for (const std::string& fragment : test.fragments) {
    EXPECT_NE(said.find(fragment), std::string::npos) << "no \"" << fragment << "\" in " << said;
  }
  EXPECT_NE(said.find("LPT1 " + test.lpt1), std::string::npos) << "LPT1 is not named: " << said;
  EXPECT_NE(said.find(host_victim), std::string::npos) << "the file is not named: " << said;
}

// LPT1 opens at the first line of the first file: the line stands echoed on row 1
// and the report comes below it. A file that LPT1 made comes to light at its own
// open instead: the status area names it and its echo area is empty.
INSTANTIATE_TEST_SUITE_P(Targets, LptOnAnInput,
                         ::testing::Values(SelfPrintCase{"FileIsTheFirstListedFile",
                                                         "./self.txt",
                                                         "self.txt\r\na.txt\r\nb.txt\r\n",
                                                         "self.txt",
                                                         1,
                                                         3,
                                                         "self.txt",
                                                         3,
                                                         "first line of self",
                                                         {"listed file 1", "SELF.TXT"}},
                                           SelfPrintCase{"FileIsAListedFileInTheMiddle",
                                                         "./self.txt",
                                                         "a.txt\r\nself.txt\r\nb.txt\r\n",
                                                         "self.txt",
                                                         1,
                                                         3,
                                                         "a.txt",
                                                         3,
                                                         "alpha",
                                                         {"listed file 2", "SELF.TXT"}},
                                           SelfPrintCase{"FileIsTheLastListedFile",
                                                         "self.txt",
                                                         "a.txt\r\nb.txt\r\nself.txt\r\n",
                                                         "self.txt",
                                                         1,
                                                         3,
                                                         "a.txt",
                                                         3,
                                                         "alpha",
                                                         {"listed file 3", "SELF.TXT"}},
                                           SelfPrintCase{"FileIsTheControlFile",
                                                         "./control.fil",
                                                         "a.txt\r\nb.txt\r\n",
                                                         "control.fil",
                                                         1,
                                                         2,
                                                         "a.txt",
                                                         3,
                                                         "alpha",
                                                         {"the control file", "CONTROL.FIL"}},
                                           SelfPrintCase{"PdfIsAListedFile",
                                                         "pdf:self.txt",
                                                         "a.txt\r\nself.txt\r\n",
                                                         "self.txt",
                                                         1,
                                                         2,
                                                         "a.txt",
                                                         3,
                                                         "alpha",
                                                         {"listed file 2", "SELF.TXT"}},
                                           SelfPrintCase{"PdfIsTheControlFile",
                                                         "pdf:control.fil",
                                                         "a.txt\r\n",
                                                         "control.fil",
                                                         1,
                                                         1,
                                                         "a.txt",
                                                         3,
                                                         "alpha",
                                                         {"the control file", "CONTROL.FIL"}},
                                           // Nothing is there when LPT1 opens; the PDF it makes is listed after a.txt.
                                           SelfPrintCase{"PdfMadeAtTheOpenIsListedLater",
                                                         "pdf:later.pdf",
                                                         "a.txt\r\nlater.pdf\r\n",
                                                         "later.pdf",
                                                         2,
                                                         2,
                                                         "later.pdf",
                                                         2,
                                                         "",
                                                         {"LATER.PDF", "it is the file LPT1 prints to"}},
                                           SelfPrintCase{"FileMadeAtTheOpenIsListedLater",
                                                         "./out.txt",
                                                         "a.txt\r\nout.txt\r\n",
                                                         "out.txt",
                                                         2,
                                                         2,
                                                         "out.txt",
                                                         2,
                                                         "",
                                                         {"OUT.TXT", "it is the file LPT1 prints to"}}),
                         [](const auto& test) { return std::string(test.param.name); });

// The files that LPT1 made before its own file came up keep what was printed: the
// first file whole with its form feed, and a PDF complete.
TEST(LptOnAnInput, AFileMadeAtTheOpenKeepsWhatWasPrintedBeforeIt) {
  QuendravilRun file_run({.lpt1 = "./out.txt", .environment = {}, .shell_command = ""});
  file_run.WriteFile("control.fil", "a.txt\r\nout.txt\r\n");
  file_run.WriteFile("a.txt", kAlpha);
  file_run.Start();
  file_run.SelectControlFile("control.fil");
  ASSERT_TRUE(Eventually(file_run.Screen(), [](const VtScreen& s) {
    return IsReportLine(s.RowText(2), "File already open") ? "" : "no report on row 2\n";
  }));
  file_run.AnswerKeyRequest();
  EXPECT_EQ(Difference(std::string(kAlpha) + "\x0c\r\n", ReadAll(file_run.Dir() / "out.txt")), "");

  QuendravilRun pdf_run({.lpt1 = "pdf:later.pdf", .environment = {}, .shell_command = ""});
  pdf_run.WriteFile("control.fil", "a.txt\r\nlater.pdf\r\n");
  pdf_run.WriteFile("a.txt", kAlpha);
  pdf_run.Start();
  pdf_run.SelectControlFile("control.fil");
  ASSERT_TRUE(Eventually(pdf_run.Screen(), [](const VtScreen& s) {
    return IsReportLine(s.RowText(2), "File already open") ? "" : "no report on row 2\n";
  }));
  pdf_run.AnswerKeyRequest();
  const std::string pdf = ReadAll(pdf_run.Dir() / "later.pdf");
  EXPECT_TRUE(pdf.starts_with("%PDF-")) << pdf.substr(0, 16);
  EXPECT_NE(pdf.find("%%EOF", pdf.size() > 16 ? pdf.size() - 16 : 0), std::string::npos) << "the PDF is not complete";
}

// A control file of more names than the job list holds: the first 200 print as they
// always did, and the line after the end says how many were left out and where they
// begin; with --exit-status the status says that not every file was printed.
std::string ControlFileOf(int names) {
  std::string control;
  for (int name = 1; name <= names; ++name) control += "e.txt\r\n";
  return control;
}

TEST(ControlFileOverTheJobList, NamesTheOneNameLeftOutAndEndsWithStatus3) {
  QuendravilRun run({.lpt1 = "", .environment = {}, .shell_command = "exec \"$Q\" --exit-status 2> err.txt"});
  run.WriteFile("control.fil", ControlFileOf(201));
  run.WriteFile("e.txt", "");
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitForText(12, "Quendravil jobs completed ... press any key to exit.")) << screen.Dump();
  EXPECT_NE(screen.RowText(21).find("Printing: e.txt which is  200  of  200 to print."), std::string::npos)
      << screen.Dump();
  screen.Type("x");
  ASSERT_TRUE(screen.WaitForText(1, "Quendravil terminated normally. Thanks for trying shareware!")) << screen.Dump();
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 3, 0})) << Describe(status);
  EXPECT_EQ(
      ProgramLines(ReadAll(run.Dir() / "err.txt")),
      std::vector<std::string>{
          "quendravil: not every listed file was printed: 1 name of the control file \"control.fil\", from line 201 "
          "on, was left out (the job list holds 200 names)\n"});
  std::string printed;
  for (int file = 0; file < 200; ++file) printed += "\x0c\r\n";
  EXPECT_EQ(Difference(printed, run.PrinterBytes()), "") << "the first 200 names print";
}

}  // namespace
}  // namespace quendravil::testing
