// The command line, end to end: the answers that come without a run leave the
// terminal as they found it (its settings, and not one byte sent to it), and
// --exit-status and --lpt1 change how a real run ends and where it prints.

#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_harness.h"
#include "support/quendravil_run.h"
#include "support/temp_dir.h"

namespace quendravil::testing {
namespace {

constexpr char kUsageLine[] =
    "Usage: quendravil [--lpt1 TARGET] [--exit-status] [--linux-files] [--] [FILE...]\n"
    "       quendravil --list-printers | --help | --version\n";

// One run of the program on a terminal of its own, framed by `stty -g` before and
// after, as a user at a shell would see it.
struct ShellRun {
  ExitStatus shell;
  int status = -1;
  std::string out, err, settings_before, settings_after;
  std::uint64_t bytes_on_terminal = 0;
  std::string screen;
};

// `redirect`: the program's standard output and error go to files, so that whatever
// reaches the terminal came from the program opening it itself.
ShellRun RunWithArguments(const std::vector<std::string>& arguments, bool redirect, int rows = 25) {
  TempDir dir;
  const std::string script = redirect ? "stty -g >before; \"$@\" >out 2>err; echo $? >status; stty -g >after"
                                      : "stty -g >before; \"$@\"; echo $? >status; stty -g >after";
  ProgramRun run;
  run.argv = {"/bin/sh", "-c", script, "sh", QUENDRAVIL_BINARY};
  run.argv.insert(run.argv.end(), arguments.begin(), arguments.end());
  run.working_directory = dir.Path();
  run.rows = rows;
  PtyProcess process(run);
  ShellRun result;
  const auto shell = process.WaitForExit();
  if (!shell) {
    ADD_FAILURE() << "the shell did not end:\n" << process.Dump();
    return result;
  }
  result.shell = *shell;
  result.status = std::stoi(ReadAll(dir / "status"));
  if (redirect) {
    result.out = ReadAll(dir / "out");
    result.err = ReadAll(dir / "err");
  }
  result.settings_before = ReadAll(dir / "before");
  result.settings_after = ReadAll(dir / "after");
  result.bytes_on_terminal = process.BytesReceived();
  result.screen = process.Dump();
  return result;
}

struct AnswerCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  // Standard output: exactly out[0] when that is all; else it starts with out[0]
  // and holds each of the others, in order.
  std::vector<std::string> out;
  std::string err;  // likewise, standard error
};
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class AnsweredWithoutARun : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnsweredWithoutARun, WritesItsAnswerAndNeverTouchesTheTerminal) {
  const AnswerCase& c = GetParam();
  const ShellRun run = RunWithArguments(c.arguments, /*redirect=*/true);
  EXPECT_EQ(run.status, c.status) << "stderr: " << run.err;
  if (c.out.size() <= 1) {
    EXPECT_EQ(run.out, c.out.empty() ? "" : c.out.front());
  } else {
    EXPECT_TRUE(run.out.starts_with(c.out.front())) << "stdout:\n" << run.out;
    std::size_t at = 0;
    for (const std::string& part : c.out) {
      at = run.out.find(part, at);
      ASSERT_NE(at, std::string::npos) << "no '" << part << "' in order in stdout:\n" << run.out;
    }
    EXPECT_TRUE(run.out.ends_with("\n"));
  }
  EXPECT_TRUE(std::regex_match(run.err, std::regex(c.err))) << "stderr:\n" << run.err;
  EXPECT_EQ(run.settings_after, run.settings_before);
  EXPECT_EQ(run.bytes_on_terminal, 0u) << "the program wrote to its terminal:\n" << run.screen;
}

const std::string kUsagePattern = std::regex_replace(kUsageLine, std::regex(R"([\[\]|.])"), R"(\$&)");
const std::string kUsageError = "quendravil: [^\n]+\n" + kUsagePattern;
const std::vector<std::string> kHelp = {kUsageLine,        "--lpt1 TARGET", "--exit-status", "--help", "--version",
                                        "QUENDRAVIL_LPT1", "cups:QUEUE",    "|COMMAND",      "Keys:"};

INSTANTIATE_TEST_SUITE_P(
    Arguments, AnsweredWithoutARun,
    ::testing::Values(
        AnswerCase{"Help", {"--help"}, 0, kHelp, ""}, AnswerCase{"Version", {"--version"}, 0, {"quendravil 1.1\n"}, ""},
        AnswerCase{"HelpWinsOverTheOtherOptions", {"--exit-status", "--help", "--lpt1", "none"}, 0, kHelp, ""},
        AnswerCase{"UnknownOption", {"--bogus"}, 2, {}, "quendravil: unknown option '--bogus'\n" + kUsagePattern},
        AnswerCase{"ShortOption", {"-h"}, 2, {}, "quendravil: unknown option '-h'\n" + kUsagePattern},
        // A file named that is not there is told before the terminal is touched.
        AnswerCase{"AMissingFileNamed", {"control.fil"}, 2, {}, "quendravil: control.fil: No such file or directory\n"},
        AnswerCase{"MissingFilesAfterTheOptions",
                   {"--exit-status", "--", "x", "--help"},
                   2,
                   {},
                   "quendravil: x: No such file or directory\nquendravil: --help: No such file or directory\n"},
        AnswerCase{
            "Lpt1WithoutItsValue", {"--lpt1"}, 2, {}, "quendravil: option '--lpt1' needs a value\n" + kUsagePattern},
        AnswerCase{"Lpt1EmptyValue",
                   {"--exit-status", "--lpt1="},
                   2,
                   {},
                   "quendravil: option '--lpt1' needs a printer, not an empty value\n" + kUsagePattern},
        // A printer's address typed where a file is named still keeps its password.
        AnswerCase{"PasswordInAStrayArgument",
                   {"--lpt1", "none", "ipp://ann:s3cret@printer.example/ipp/print"},
                   2,
                   {},
                   "quendravil: ipp://ann:\\*\\*\\*@printer\\.example/ipp/print: No such file or directory\n"},
        AnswerCase{"ValueForAnOptionWithout",
                   {"--version=2"},
                   2,
                   {},
                   "quendravil: option '--version=2' takes no value\n" + kUsagePattern},
        AnswerCase{"AWrongLineWinsOverHelp", {"--help", "--bogus"}, 2, {}, kUsageError}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// On the terminal itself, as typed at a shell: the text is there to read and the
// terminal is left in its settings, cursor shown.
TEST(AnsweredOnTheTerminal, HelpAndUsageReadAsTextAndLeaveTheSettings) {
  for (const auto& [arguments, status, first_row] : std::vector<std::tuple<std::vector<std::string>, int, std::string>>{
           {{"--help"}, 0, "Usage: quendravil"}, {{"--bogus"}, 2, "quendravil: unknown option '--bogus'"}}) {
    SCOPED_TRACE(arguments.front());
    const ShellRun run = RunWithArguments(arguments, /*redirect=*/false, /*rows=*/60);
    EXPECT_EQ(run.status, status);
    EXPECT_EQ(run.settings_after, run.settings_before);
    EXPECT_EQ(run.screen.find(first_row), 0u) << run.screen;
    EXPECT_NE(run.screen.find("Usage: quendravil [--lpt1 TARGET]"), std::string::npos) << run.screen;
  }
}

// --- A real run's exit status ------------------------------------------------------

struct EndCase {
  const char* name;
  std::string arguments;     // after the program's path, as a shell reads them
  std::string control_file;  // written as CONTROL.FIL
  std::string lpt1;          // QUENDRAVIL_LPT1; empty: the run's printer file
  enum class Way { Completes, Report, Break } way;
  int status;
};
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class RunEndStatus : public ::testing::TestWithParam<EndCase> {};

TEST_P(RunEndStatus, TellsHowTheRunEndedOnlyWhenAsked) {
  const EndCase& c = GetParam();
  QuendravilRun run({.lpt1 = c.lpt1, .environment = {}, .shell_command = "exec \"$Q\" " + c.arguments});
  run.WriteFile("CONTROL.FIL", c.control_file);
  run.WriteFile("A.TXT", "one line\r\n");
  run.Start();
  auto& screen = run.Screen();
  switch (c.way) {
    case EndCase::Way::Completes:
      run.SelectControlFile("control.fil");
      ASSERT_TRUE(screen.WaitForText(12, "Quendravil jobs completed")) << screen.Dump();
      screen.Type(" ");
      break;
    case EndCase::Way::Report:
      run.SelectControlFile("control.fil");
      ASSERT_TRUE(AnswerKeyRequest(screen)) << screen.Dump();
      break;
    case EndCase::Way::Break:
      screen.Type("abc");
      ASSERT_TRUE(screen.WaitForText(11, "? abc")) << screen.Dump();
      screen.Signal(SIGINT);
      ASSERT_TRUE(AnswerKeyRequest(screen)) << screen.Dump();
      break;
  }
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, c.status, 0})) << Describe(status) << "\n" << screen.Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RunEndStatus,
    ::testing::Values(
        EndCase{"CompletedWithTheOption", "--exit-status", "a.txt\r\n", "", EndCase::Way::Completes, 0},
        EndCase{"FileNotFound", "--exit-status", "nosuch.txt\r\n", "", EndCase::Way::Report, 53},
        EndCase{"FileNotFoundWithoutTheOption", "", "nosuch.txt\r\n", "", EndCase::Way::Report, 0},
        EndCase{"NoPrinter", "--exit-status", "a.txt\r\n", "none", EndCase::Way::Report, 68},
        EndCase{"Break", "--exit-status", "", "", EndCase::Way::Break, 1},
        EndCase{"BreakWithoutTheOption", "", "", "", EndCase::Way::Break, 0},
        // The command takes every byte and only then fails: the screen ends as a
        // good run does; the exit status and the line after the end tell of it.
        EndCase{"CommandFailsAtTheClose", "--exit-status", "a.txt\r\n", "|cat >/dev/null; exit 3",
                EndCase::Way::Completes, 25},
        EndCase{"CommandFailsAtTheCloseWithoutTheOption", "", "a.txt\r\n", "|cat >/dev/null; exit 3",
                EndCase::Way::Completes, 0},
        EndCase{"CommandKilledAtTheClose", "--exit-status", "a.txt\r\n", "|cat >/dev/null; kill -9 $$",
                EndCase::Way::Completes, 25},
        EndCase{"CommandSucceeds", "--exit-status", "a.txt\r\n", "|cat >/dev/null", EndCase::Way::Completes, 0},
        // It holds its input and ends well, having read nothing: the pipe
        // took the bytes, and the close finds them there.
        EndCase{"CommandReadsNothing", "--exit-status", "a.txt\r\n", "|sleep 2", EndCase::Way::Completes, 25}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// --lpt1 names the printer even where QUENDRAVIL_LPT1 names another.
TEST(Lpt1Option, WinsOverTheEnvironment) {
  QuendravilRun run(
      {.lpt1 = "none", .environment = {}, .shell_command = "exec \"$Q\" --exit-status --lpt1 printed.out"});
  run.WriteFile("CONTROL.FIL", "a.txt\r\n");
  run.WriteFile("A.TXT", "one line\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitForText(12, "Quendravil jobs completed")) << screen.Dump();
  screen.Type(" ");
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
  EXPECT_EQ(ReadAll(run.Dir() / "printed.out"), "one line\r\n\f\r\n");
}

}  // namespace
}  // namespace quendravil::testing
