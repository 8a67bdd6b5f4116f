// LPT1 as a PDF file, through the built program: the pages a line printer would have
// made, read back with poppler's pdfinfo and pdftotext, whichever way the run ends.

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pdf_outline.h"
#include "support/quendravil_run.h"

namespace quendravil::testing {
namespace {

constexpr const char* kFarewell = "Quendravil terminated normally. Thanks for trying shareware!";
constexpr const char* kPauseLine = " You have paused printing... press any key when ready to restart printing.";

std::string Repeat(char byte, int count) { return std::string(static_cast<std::size_t>(count), byte); }

// What a command writes on its standard output, and whether it succeeded. The
// arguments are the test's own file names, each quoted.
struct CommandOutput {
  bool succeeded = false;
  std::string text;
};

CommandOutput RunCommand(const std::string& program, const std::vector<std::string>& args) {
  std::string line = program;
  for (const std::string& arg : args) line += " '" + arg + "'";
  line += " 2>&1";
  CommandOutput output;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.text.append(buffer, got);
  output.succeeded = ::pclose(pipe) == 0;
  return output;
}

// The page count pdfinfo reads from a complete PDF; -1 when it cannot read the file.
int PdfPages(const std::filesystem::path& pdf) {
  const CommandOutput info = RunCommand("pdfinfo", {pdf.string()});
  std::smatch pages;
  static const std::regex kPages("Pages: +([0-9]+)");
  if (!info.succeeded || !std::regex_search(info.text, pages, kPages)) return -1;
  return std::stoi(pages[1]);
}

// The lines of text on one page, as pdftotext's layout places them: the columns kept,
// blank lines and trailing blanks left out.
std::vector<std::string> PageLines(const std::filesystem::path& pdf, int page) {
  const CommandOutput text =
      RunCommand("pdftotext", {"-layout", "-f", std::to_string(page), "-l", std::to_string(page), pdf.string(), "-"});
  std::vector<std::string> lines;
  std::istringstream in(text.text);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\f')) line.pop_back();
    if (!line.empty() && line.front() == '\f') line.erase(0, 1);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

QuendravilOptions PdfOptions(const std::string& file, std::vector<std::string> environment = {}) {
  return {.lpt1 = "pdf:" + file, .environment = std::move(environment), .shell_command = {}};
}

// A.TXT: box drawing, accented letters, a tab, overstruck bold, a word in column 71
// and a rule across the page. B.TXT: lines of 80, 81 and 160 bytes. C.TXT: a form feed inside the file.
void WriteThreeFiles(QuendravilRun& run) {
  run.WriteFile("CONTROL.FIL", "A.TXT\r\nB.TXT\r\nC.TXT\r\n");
  run.WriteFile("A.TXT",
                "Box drawing:\r\n"
                "\xC9\xCD\xCD\xCD\xCD\xBB\r\n"
                "\xBA"
                "abc \xBA\r\n"
                "\xC8\xCD\xCD\xCD\xCD\xBC\r\n"
                "Accents: caf\x82 na\x8Bve \x84\x94\x81 \xA4\r\n"
                "\tTabbed\r\n"
                "Bold: B\bBo\bol\bld\bd\r\n"
                "Left" +
                    Repeat(' ', 66) + "Right\r\n" + Repeat('-', 79) + "\r\n");
  run.WriteFile("B.TXT", Repeat('a', 80) + "\r\n" + Repeat('b', 81) + "\r\n" + Repeat('c', 160) + "\r\n");
  run.WriteFile("C.TXT", "Page one\r\n\fPage two\r\n");
}

TEST(PdfPrinter, ThreeFilesMakeTheSheetsALinePrinterPrints) {
  QuendravilRun run(PdfOptions("out.pdf"));
  WriteThreeFiles(run);
  run.Start();
  run.SelectControlFile("control.fil");
  FinishAtTheCompletionScreen(run);

  const auto pdf = run.Dir() / "out.pdf";
  // A.TXT, B.TXT, C.TXT's two pages; the form feed after C.TXT leaves no blank sheet.
  ASSERT_EQ(PdfPages(pdf), 4);
  const std::vector<std::vector<std::string>> expected = {
      {"Box drawing:", "╔════╗", "║abc ║", "╚════╝", "Accents: café naïve äöü ñ", "        Tabbed", "Bold: Bold",
       "Left" + Repeat(' ', 66) + "Right", Repeat('-', 79)},
      {Repeat('a', 80), Repeat('b', 80), "b", Repeat('c', 80), Repeat('c', 80)},
      {"Page one"},
      {"Page two"},
  };
  for (int page = 1; page <= 4; ++page) {
    EXPECT_EQ(Joined(PageLines(pdf, page)), Joined(expected[static_cast<std::size_t>(page - 1)])) << "page " << page;
  }
}

TEST(PdfPrinter, TheExampleBatchMakesOneSheetAFileAndABlankOneForTheEmptyFile) {
  QuendravilRun run(PdfOptions("example.pdf"));
  const std::filesystem::path examples = std::filesystem::path(QUENDRAVIL_SOURCE_DIR) / "examples";
  for (const auto& entry : std::filesystem::directory_iterator(examples)) {
    run.WriteFile(entry.path().filename().string(), ReadAll(entry.path()));
  }
  run.Start();
  run.SelectControlFile("control.fil");
  FinishAtTheCompletionScreen(run);

  const auto pdf = run.Dir() / "example.pdf";
  ASSERT_EQ(PdfPages(pdf), 4);
  const std::vector<std::string> welcome = PageLines(pdf, 1);
  ASSERT_FALSE(welcome.empty());
  EXPECT_EQ(welcome[0], "Welcome to QUENDRAVIL.");
  const std::vector<std::string> long_file = PageLines(pdf, 2);
  ASSERT_EQ(long_file.size(), 60u) << Joined(long_file);
  EXPECT_EQ(long_file.back(), "Line 60 of 60: the echo area holds rows 1 to 20 and scrolls; the status stays.");
  EXPECT_EQ(Joined(PageLines(pdf, 4)), "");
}

TEST(PdfPrinter, TheSheetIsCentredOnTheSystemPaperSize) {
  struct PaperCase {
    const char* papersize;  // PAPERSIZE; empty: unset, with no configuration file
    const char* page_size;
  };
  const PaperCase cases[] = {
      {"letter", "612 x 792 pts (letter)"}, {"a4", "595.276 x 841.89 pts (A4)"}, {"", "595.276 x 841.89 pts (A4)"}};
  for (const PaperCase& paper : cases) {
    std::vector<std::string> environment = {"PAPERCONF=/nonexistent/papersize"};
    environment.push_back(*paper.papersize ? std::string("PAPERSIZE=") + paper.papersize : "PAPERSIZE");
    QuendravilRun run(PdfOptions("paper.pdf", environment));
    run.WriteFile("CONTROL.FIL", "A.TXT\r\n");
    run.WriteFile("A.TXT", "One line\r\n");
    run.Start();
    run.SelectControlFile("control.fil");
    FinishAtTheCompletionScreen(run);
    const CommandOutput info = RunCommand("pdfinfo", {(run.Dir() / "paper.pdf").string()});
    EXPECT_NE(info.text.find(paper.page_size), std::string::npos) << paper.papersize << "\n" << info.text;
  }
}

// A word's box as pdftotext -bbox gives it: from the first glyph's origin to the last
// one's advance, from the font's ascent above the baseline to its descent below.
struct WordBox {
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  std::string text;
};

struct PageBoxes {
  double width = 0, height = 0;
  std::vector<WordBox> words;
};

PageBoxes BoxesOnPage(const std::filesystem::path& pdf, int page) {
  const CommandOutput html =
      RunCommand("pdftotext", {"-bbox", "-f", std::to_string(page), "-l", std::to_string(page), pdf.string(), "-"});
  PageBoxes boxes;
  static const std::regex kPage(R"re(<page width="([0-9.]+)" height="([0-9.]+)")re");
  static const std::regex kWord(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::smatch found;
  if (std::regex_search(html.text, found, kPage)) {
    boxes.width = std::stod(found[1]);
    boxes.height = std::stod(found[2]);
  }
  for (auto each = std::sregex_iterator(html.text.begin(), html.text.end(), kWord); each != std::sregex_iterator();
       ++each) {
    const std::smatch& word = *each;
    boxes.words.push_back(
        {std::stod(word[1]), std::stod(word[2]), std::stod(word[3]), std::stod(word[4]), word[5].str()});
  }
  return boxes;
}

// The full grid, on A4 (too narrow for 8 in and two margins) and on Letter (too short
// for 66 lines' glyph boxes and two margins): every glyph box stays 1/4 in (18 pt)
// from every edge, the grid is scaled the same across and down only as far as the
// tighter side needs (that side's margins are 18 pt, not more), and it is centred.
TEST(PdfPrinter, TheGridSitsInsideQuarterInchMarginsOnA4AndLetter) {
  constexpr double kMargin = 18.0;
  // The boxes come from the PDF's font widths (602/1000 em) while the glyphs were
  // placed at 0.602051 em: across 80 columns the reader's boxes end 0.05 pt short.
  constexpr double kSlack = 0.1;
  constexpr double kRounding = 0.001;
  const struct {
    const char* papersize;
    bool narrow;  // A4: the width binds; Letter: the height
    double scale;
  } cases[] = {{"a4", true, 0.9710}, {"letter", false, 0.9522}};
  for (const auto& paper : cases) {
    SCOPED_TRACE(paper.papersize);
    QuendravilRun run(
        PdfOptions("grid.pdf", {"PAPERCONF=/nonexistent/papersize", std::string("PAPERSIZE=") + paper.papersize}));
    // Line 1 reaches column 80, line 66 too, with a descender and capitals with accents.
    std::string file = "\x90" + Repeat('M', 78) + "g\r\n";
    for (int line = 3; line <= 65; ++line) file += "|\r\n";
    file += "\x8F" + Repeat('W', 78) + "y\r\n";
    run.WriteFile("CONTROL.FIL", "GRID.TXT\r\n");
    run.WriteFile("GRID.TXT", file);
    run.Start();
    run.SelectControlFile("control.fil");
    FinishAtTheCompletionScreen(run);

    const PageBoxes page = BoxesOnPage(run.Dir() / "grid.pdf", 1);
    ASSERT_GE(page.words.size(), 65u);
    double left = page.width, top = page.height, right = 0, bottom = 0;
    for (const WordBox& word : page.words) {
      left = std::min(left, word.x_min);
      top = std::min(top, word.y_min);
      right = std::max(right, word.x_max);
      bottom = std::max(bottom, word.y_max);
    }
    EXPECT_GE(left, kMargin - kRounding);
    EXPECT_GE(top, kMargin - kRounding);
    EXPECT_GE(page.width - right, kMargin - kRounding);
    EXPECT_GE(page.height - bottom, kMargin - kRounding);
    EXPECT_NEAR(left, page.width - right, kSlack) << "centred across";
    EXPECT_NEAR(top, page.height - bottom, kSlack) << "centred down";
    EXPECT_NEAR(paper.narrow ? left : top, kMargin, kSlack) << "scaled no more than the paper needs";
    // The pitches: 80 columns of 7.2 pt and 65 lines of 12 pt between the first line and
    // the last, both at the same scale.
    const WordBox& first = page.words.front();
    const WordBox& last = page.words.back();
    EXPECT_NEAR((first.x_max - first.x_min) / 80 / 7.2, paper.scale, 0.0002);
    EXPECT_NEAR((last.y_min - first.y_min) / 65 / 12.0, paper.scale, 0.0002);
  }
}

constexpr const char* kCompletionLine = "Quendravil jobs completed ... press any key to exit.";

// The PDF is complete once the last listed file has printed: a reader can open it
// while the completion screen waits for its key, and it stays complete whichever way
// the run then ends.
struct WholeAtTheEnd {
  const char* name;
  std::string control_file;
  int pages;
  std::string last_page;
  bool terminated;  // ended by SIGTERM at the completion screen, not by a key
};

void PrintTo(const WholeAtTheEnd& end, std::ostream* out) { *out << end.name; }

class PdfWholeAtTheEnd : public ::testing::TestWithParam<WholeAtTheEnd> {};

TEST_P(PdfWholeAtTheEnd, ReadsWholeWhileTheCompletionScreenShows) {
  const WholeAtTheEnd& end = GetParam();
  QuendravilRun run(PdfOptions("whole.pdf"));
  run.WriteFile("CONTROL.FIL", end.control_file);
  run.WriteFile("A.TXT", "A1\r\nA2\r\n");
  std::string two_pages;
  for (int line = 1; line <= 70; ++line) two_pages += "B" + std::to_string(line) + "\r\n";
  run.WriteFile("B.TXT", two_pages);
  run.WriteFile("C.TXT", "C1\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitForText(12, kCompletionLine)) << screen.Dump();
  const auto pdf = run.Dir() / "whole.pdf";
  EXPECT_EQ(PdfPages(pdf), end.pages) << "while the completion screen shows";
  EXPECT_EQ(Joined(PageLines(pdf, end.pages)), end.last_page);
  if (end.terminated) {
    screen.Signal(SIGTERM);
    EXPECT_EQ(run.WaitForExit(), (ExitStatus{false, 0, SIGTERM}));
  } else {
    FinishAtTheCompletionScreen(run);
  }
  EXPECT_EQ(PdfPages(pdf), end.pages) << "after the end";
  EXPECT_EQ(Joined(PageLines(pdf, end.pages)), end.last_page);
}

INSTANTIATE_TEST_SUITE_P(Runs, PdfWholeAtTheEnd,
                         ::testing::Values(WholeAtTheEnd{"OneFile", "A.TXT\r\n", 1, "A1\nA2\n", false},
                                           WholeAtTheEnd{"ThreeFiles", "A.TXT\r\nB.TXT\r\nC.TXT\r\n", 4, "C1\n", false},
                                           WholeAtTheEnd{"ThreeFilesEndedBySigterm", "A.TXT\r\nB.TXT\r\nC.TXT\r\n", 4,
                                                         "C1\n", true}),
                         [](const auto& test) { return std::string(test.param.name); });

// A failure while the document is completed, at the last listed file's form feed,
// is told on the screen at that line: the file-size limit lets the sheet through and
// refuses the fonts and the index that follow it.
TEST(PdfPrinter, AFailureWhileCompletingIsAnIoErrorAtTheLastFormFeed) {
  QuendravilOptions options = PdfOptions("limited.pdf");
  options.shell_command = "trap '' XFSZ; ulimit -f 4; exec \"$Q\"";
  QuendravilRun run(options);
  run.WriteFile("CONTROL.FIL", "A.TXT\r\n");
  run.WriteFile("A.TXT", "A1\r\nA2\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitFor([](const VtScreen& s) {
    return s.RowText(4).starts_with("Device I/O error in module QUENDRA");
  })) << screen.Dump();
  EXPECT_EQ(run.AnswerKeyRequest(), (ExitStatus{true, 0, 0}));
  EXPECT_GT(std::filesystem::file_size(run.Dir() / "limited.pdf"), 1000u) << "the sheet was written";
}

// Files named when the program started: the title says how many, a bookmark each.
TEST(PdfPrinter, FilesNamedOnTheCommandLineTitleItByTheirNumber) {
  QuendravilOptions options = PdfOptions("named.pdf");
  options.shell_command = "exec \"$Q\" a.txt 'Meeting Notes.md' c.txt";
  QuendravilRun run(options);
  run.WriteFile("a.txt", "alpha\n");
  run.WriteFile("Meeting Notes.md", "notes\n");
  run.WriteFile("c.txt", "gamma\n");
  run.Launch();
  ASSERT_TRUE(run.Screen().WaitForText(18, "Ready printer")) << run.Screen().Dump();
  run.Screen().Type(" ");
  FinishAtTheCompletionScreen(run);

  const auto pdf = run.Dir() / "named.pdf";
  ASSERT_EQ(PdfPages(pdf), 3);
  EXPECT_EQ(PdfInfoField(pdf, "Title"), "QUENDRAVIL: 3 files");
  EXPECT_EQ(PdfOutline(pdf),
            (std::vector<PdfBookmark>{{"1 of 3: a.txt", 1}, {"2 of 3: Meeting Notes.md", 2}, {"3 of 3: c.txt", 3}}));
}

// The title names the control file; the outline has a bookmark per listed file at the
// page its first line is on, the empty file's at its blank sheet.
TEST(PdfPrinter, IsTitledAndHasABookmarkPerListedFileAtItsFirstPage) {
  QuendravilRun run(PdfOptions("titled.pdf"));
  run.WriteFile("CONTROL.FIL", "A.TXT\r\nB.TXT\r\nEMPTY.TXT\r\nC.TXT\r\n");
  run.WriteFile("A.TXT", "A1\r\n\f\r\nA on its second page\r\n");
  std::string two_pages;
  for (int line = 1; line <= 70; ++line) two_pages += "B" + std::to_string(line) + "\r\n";
  run.WriteFile("B.TXT", two_pages);
  run.WriteFile("EMPTY.TXT", "");
  run.WriteFile("C.TXT", "C1\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  FinishAtTheCompletionScreen(run);

  const auto pdf = run.Dir() / "titled.pdf";
  // A.TXT 1-2, B.TXT 3-4, EMPTY.TXT 5 (blank), C.TXT 6.
  ASSERT_EQ(PdfPages(pdf), 6);
  EXPECT_EQ(PdfInfoField(pdf, "Title"), "QUENDRAVIL control.fil");
  EXPECT_EQ(PdfInfoField(pdf, "Creator"), "QUENDRAVIL");
  EXPECT_EQ(PdfOutline(pdf),
            (std::vector<PdfBookmark>{
                {"1 of 4: A.TXT", 1}, {"2 of 4: B.TXT", 3}, {"3 of 4: EMPTY.TXT", 5}, {"4 of 4: C.TXT", 6}}));
  EXPECT_EQ(Joined(PageLines(pdf, 3)).substr(0, 3), "B1\n");
  EXPECT_EQ(Joined(PageLines(pdf, 6)), "C1\n");
}

// The fonts pdffonts lists in a PDF, by their names without the subset's prefix.
std::vector<std::string> PdfFonts(const std::filesystem::path& pdf) {
  const CommandOutput listing = RunCommand("pdffonts", {pdf.string()});
  std::vector<std::string> fonts;
  static const std::regex kFont(R"re(^(?:[A-Z]{6}\+)?(\S+))re");
  std::istringstream in(listing.text);
  std::string line;
  std::getline(in, line);  // the heading
  std::getline(in, line);  // its rule
  while (std::getline(in, line)) {
    std::smatch name;
    if (std::regex_search(line, name, kFont)) fonts.push_back(name[1]);
  }
  std::sort(fonts.begin(), fonts.end());
  fonts.erase(std::unique(fonts.begin(), fonts.end()), fonts.end());
  return fonts;
}

// Files made for a dot-matrix printer: the printer's own codes are obeyed, never
// drawn. A.TXT: bold, underline, italic, a condensed line within the byte rule's 80
// bytes and one past them, an ESC last on a line, and bold, condensed and 1/8 in
// spacing left on at its end. B.TXT: a form of 12 lines, and 30 lines on it, plain.
TEST(PdfPrinter, ThePrintersOwnCodesAreDrawnAsTheyPrint) {
  QuendravilRun run(PdfOptions("codes.pdf", {"PAPERCONF=/nonexistent/papersize", "PAPERSIZE=a4"}));
  run.WriteFile("CONTROL.FIL", "A.TXT\r\nB.TXT\r\n");
  run.WriteFile("A.TXT",
                "\x1b@\x1b"
                "EBold\x1b"
                "F and plain\r\n"
                "\x1b-1Under lined\x1b-0 not\r\n"
                "\x1b"
                "4Italic\x1b"
                "5 upright\r\n"
                "\x0f" +
                    Repeat('c', 75) +
                    "\x12\r\n"
                    "\x0f" +
                    Repeat('d', 100) +
                    "\x12\r\n"
                    "End\x1b\r\n"
                    "\x1b"
                    "E\x0f\x1b"
                    "0Last");
  std::string b =
      "\x1b"
      "C\x0c";
  for (int line = 1; line <= 30; ++line) b += "B" + std::to_string(line) + "\r\n";
  run.WriteFile("B.TXT", b);
  run.Start();
  run.SelectControlFile("control.fil");
  FinishAtTheCompletionScreen(run);

  const auto pdf = run.Dir() / "codes.pdf";
  // A.TXT's sheet, then B.TXT's forms of 12, 12 and 6 lines: its codes did not reach
  // A.TXT, and A.TXT's did not reach it.
  ASSERT_EQ(PdfPages(pdf), 4);
  EXPECT_EQ(Joined(PageLines(pdf, 1)), Joined({"Bold and plain", "Under lined not", "Italic upright", Repeat('c', 75),
                                               Repeat('d', 80), Repeat('d', 20), "End", "Last"}));
  const auto lines = [](int from, int to) {
    std::vector<std::string> all;
    for (int line = from; line <= to; ++line) all.push_back("B" + std::to_string(line));
    return all;
  };
  EXPECT_EQ(Joined(PageLines(pdf, 2)), Joined(lines(1, 12)));
  EXPECT_EQ(Joined(PageLines(pdf, 3)), Joined(lines(13, 24)));
  EXPECT_EQ(Joined(PageLines(pdf, 4)), Joined(lines(25, 30)));
  EXPECT_EQ(PdfFonts(pdf),
            (std::vector<std::string>{"DejaVuSansMono", "DejaVuSansMono-Bold", "DejaVuSansMono-Oblique"}));

  // The pitches on the paper: a condensed character 72/17.14 pt across, a plain one
  // 7.2 pt, at the scale A4 puts the 8 in line at; a form of 12 lines 11 lines of
  // 1/6 in from its first to its last, the first where a full sheet has its first.
  constexpr double kScale = 0.9710;
  const PageBoxes first = BoxesOnPage(pdf, 1);
  const auto word = [&](const PageBoxes& page, const std::string& text) {
    const auto found =
        std::find_if(page.words.begin(), page.words.end(), [&](const WordBox& w) { return w.text == text; });
    return found == page.words.end() ? WordBox{} : *found;
  };
  EXPECT_NEAR(word(first, Repeat('c', 75)).x_max - word(first, Repeat('c', 75)).x_min, 75 * 4.2 * kScale, 0.1);
  EXPECT_NEAR(word(first, "upright").x_max - word(first, "upright").x_min, 7 * 7.2 * kScale, 0.1);
  const PageBoxes form = BoxesOnPage(pdf, 2);
  EXPECT_NEAR(word(form, "B12").y_min - word(form, "B1").y_min, 11 * 12.0 * kScale, 0.1);
  EXPECT_NEAR(word(form, "B1").y_min, word(first, "Bold").y_min, 0.1);
  EXPECT_NEAR(word(form, "B10").x_max - word(form, "B10").x_min, 3 * 7.2 * kScale, 0.1);
}

// Every way the run can end early leaves a complete PDF of what was printed.
struct EarlyEnd {
  const char* name;
  std::string control_file;
  std::function<void(QuendravilRun&)> end;  // from the selection to the program's end
  std::vector<std::string> last_page;       // what the last sheet holds
  int pages;
};

void PrintTo(const EarlyEnd& end, std::ostream* out) { *out << end.name; }

class PdfEarlyEnd : public ::testing::TestWithParam<EarlyEnd> {};

TEST_P(PdfEarlyEnd, LeavesAValidPdfOfWhatWasPrinted) {
  const EarlyEnd& end = GetParam();
  QuendravilRun run(PdfOptions("early.pdf"));
  run.WriteFile("CONTROL.FIL", end.control_file);
  run.WriteFile("A.TXT", "A1\r\nA2\r\n");
  run.WriteFile("B.TXT", "B1\r\nB2\r\nB3\r\nB4\r\n");
  run.Start();
  end.end(run);
  if (::testing::Test::HasFatalFailure()) return;
  const auto pdf = run.Dir() / "early.pdf";
  ASSERT_EQ(PdfPages(pdf), end.pages);
  EXPECT_EQ(Joined(PageLines(pdf, end.pages)), Joined(end.last_page));
}

INSTANTIATE_TEST_SUITE_P(Ends, PdfEarlyEnd,
                         ::testing::Values(EarlyEnd{"StopKey",
                                                    "A.TXT\r\nB.TXT\r\n",
                                                    [](QuendravilRun& run) {
                                                      // The ready key; x before A.TXT; a, b after its lines; d before
                                                      // B.TXT; e after B1; s after B2.
                                                      run.SelectControlFile("control.fil", " xabdes");
                                                      ASSERT_TRUE(run.Screen().WaitForText(1, "User abort ..."))
                                                          << run.Screen().Dump();
                                                      EXPECT_EQ(run.WaitForExit(), (ExitStatus{true, 0, 0}));
                                                    },
                                                    {"B1", "B2"},
                                                    2},
                                           EarlyEnd{"MissingListedFile",
                                                    "A.TXT\r\nMISSING.TXT\r\nB.TXT\r\n",
                                                    [](QuendravilRun& run) {
                                                      run.SelectControlFile("control.fil");
                                                      ASSERT_TRUE(run.Screen().WaitFor([](const VtScreen& s) {
                                                        return s.RowText(2).starts_with(
                                                            "File not found in module QUENDRA");
                                                      })) << run.Screen().Dump();
                                                      EXPECT_EQ(run.AnswerKeyRequest(), (ExitStatus{true, 0, 0}));
                                                    },
                                                    {"A1", "A2"},
                                                    1},
                                           EarlyEnd{"TerminatingSignal",
                                                    "A.TXT\r\nB.TXT\r\n",
                                                    [](QuendravilRun& run) {
                                                      // x before A.TXT; a after A1; p after A2 pauses the run there.
                                                      run.SelectControlFile("control.fil", " xap");
                                                      ASSERT_TRUE(run.Screen().WaitForText(11, kPauseLine))
                                                          << run.Screen().Dump();
                                                      run.Screen().Signal(SIGTERM);
                                                      EXPECT_EQ(run.WaitForExit(), (ExitStatus{false, 0, SIGTERM}));
                                                    },
                                                    {"A1", "A2"},
                                                    1}),
                         [](const auto& test) { return std::string(test.param.name); });

struct RefusedFile {
  const char* name;
  std::string file;  // below the run's directory, or absolute
  const char* message;
  int report_row;  // below the echo of the line that failed
};

void PrintTo(const RefusedFile& refused, std::ostream* out) { *out << refused.name; }

class PdfRefusedFile : public ::testing::TestWithParam<RefusedFile> {};

TEST_P(PdfRefusedFile, EndsWithItsNumberBelowTheLineThatFailed) {
  const RefusedFile& refused = GetParam();
  QuendravilRun run(PdfOptions(refused.file));
  run.WriteFile("CONTROL.FIL", "A.TXT\r\n");
  run.WriteFile("A.TXT", "A1\r\nA2\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitFor([&](const VtScreen& s) {
    return s.RowText(refused.report_row).starts_with(std::string(refused.message) + " in module QUENDRA");
  })) << screen.Dump();
  EXPECT_EQ(run.AnswerKeyRequest(), (ExitStatus{true, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Files, PdfRefusedFile,
    ::testing::Values(RefusedFile{"MissingDirectory", "no/such/dir/out.pdf", "Device unavailable", 3},
                      // The file is written a sheet at a time: the form feed after A.TXT sends the first.
                      RefusedFile{"FullDisk", "/dev/full", "Device I/O error", 4}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quendravil::testing
