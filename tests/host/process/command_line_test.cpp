// The command line as getopt_long reads it, and the exit status each end of a run
// gives with and without --exit-status.

#include "host/process/command_line.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quendravil::host {
namespace {

using Answer = CommandLine::Answer;

CommandLine Parse(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "quendravil");
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(arguments.size()), argv.data());
}

struct ParseCase {
  const char* name;
  std::vector<std::string> arguments;
  Answer answer;
  std::optional<std::string> lpt1;
  bool exit_status;
  std::string fault;  // for Answer::Usage
  std::vector<std::string> files = {};
  bool linux_files = false;
};
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class ParseCommandLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, ReadsTheOptionsOrNamesWhatIsWrong) {
  const ParseCase& c = GetParam();
  const CommandLine line = Parse(c.arguments);
  EXPECT_EQ(line.answer, c.answer);
  EXPECT_EQ(line.fault, c.fault);
  if (c.answer == Answer::Run) {
    EXPECT_EQ(line.lpt1, c.lpt1);
    EXPECT_EQ(line.exit_status, c.exit_status);
    EXPECT_EQ(line.files, c.files);
    EXPECT_EQ(line.linux_files, c.linux_files);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{"Nothing", {}, Answer::Run, std::nullopt, false, ""},
        ParseCase{"Lpt1Separate", {"--lpt1", "cups:office"}, Answer::Run, "cups:office", false, ""},
        ParseCase{"Lpt1Joined", {"--lpt1=|lp -d x"}, Answer::Run, "|lp -d x", false, ""},
        ParseCase{"Lpt1EmptyJoined",
                  {"--lpt1="},
                  Answer::Usage,
                  std::nullopt,
                  false,
                  "option '--lpt1' needs a printer, not an empty value"},
        ParseCase{"Lpt1EmptySeparate",
                  {"--lpt1", ""},
                  Answer::Usage,
                  std::nullopt,
                  false,
                  "option '--lpt1' needs a printer, not an empty value"},
        ParseCase{"Lpt1LastWins", {"--lpt1", "a", "--lpt1", "b"}, Answer::Run, "b", false, ""},
        ParseCase{"Lpt1ValueLikeAnOption", {"--lpt1", "--help"}, Answer::Run, "--help", false, ""},
        ParseCase{"ExitStatus", {"--exit-status", "--lpt1", "none"}, Answer::Run, "none", true, ""},
        ParseCase{"UniqueAbbreviation", {"--exit"}, Answer::Run, std::nullopt, true, ""},
        ParseCase{"Help", {"--help"}, Answer::Help, std::nullopt, false, ""},
        ParseCase{"Version", {"--version"}, Answer::Version, std::nullopt, false, ""},
        ParseCase{"HelpBeforeVersion", {"--version", "--help"}, Answer::Help, std::nullopt, false, ""},
        ParseCase{"Unknown", {"--bogus"}, Answer::Usage, std::nullopt, false, "unknown option '--bogus'"},
        ParseCase{"UnknownWithValue", {"--bogus=1"}, Answer::Usage, std::nullopt, false, "unknown option '--bogus=1'"},
        ParseCase{"Short", {"-x"}, Answer::Usage, std::nullopt, false, "unknown option '-x'"},
        ParseCase{"MissingValue", {"--lpt1"}, Answer::Usage, std::nullopt, false, "option '--lpt1' needs a value"},
        ParseCase{"UnwantedValue",
                  {"--exit-status=yes"},
                  Answer::Usage,
                  std::nullopt,
                  false,
                  "option '--exit-status=yes' takes no value"},
        ParseCase{"AFileNamed", {"control.fil"}, Answer::Run, std::nullopt, false, "", {"control.fil"}},
        ParseCase{"FilesInTheOrderGiven",
                  {"b.txt", "Meeting Notes.md", "dir/a.txt"},
                  Answer::Run,
                  std::nullopt,
                  false,
                  "",
                  {"b.txt", "Meeting Notes.md", "dir/a.txt"}},
        ParseCase{"OptionsAmongTheFiles",
                  {"a.txt", "--exit-status", "b.txt", "--lpt1", "none"},
                  Answer::Run,
                  "none",
                  true,
                  "",
                  {"a.txt", "b.txt"}},
        ParseCase{"FileBeforeHelp", {"control.fil", "--help"}, Answer::Help, std::nullopt, false, ""},
        ParseCase{
            "DashDashEndsTheOptions", {"--", "--help", "-x"}, Answer::Run, std::nullopt, false, "", {"--help", "-x"}},
        ParseCase{"LinuxFiles", {"--linux-files"}, Answer::Run, std::nullopt, false, "", {}, true},
        ParseCase{"FirstFaultNamed",
                  {"--bogus", "-x", "--help"},
                  Answer::Usage,
                  std::nullopt,
                  false,
                  "unknown option '--bogus'"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A second parse starts afresh: getopt_long's place is process-wide.
TEST(ParseCommandLineAgain, StartsFromTheFirstArgument) {
  EXPECT_EQ(Parse({"--bogus"}).answer, Answer::Usage);
  EXPECT_EQ(Parse({"--version"}).answer, Answer::Version);
  EXPECT_EQ(Parse({}).answer, Answer::Run);
}

TEST(Lpt1SettingTest, TheOptionWinsOverTheVariable) {
  ::setenv("QUENDRAVIL_LPT1", "from-the-environment", 1);
  EXPECT_STREQ(Lpt1Setting(Parse({"--lpt1", "from-the-option"})), "from-the-option");
  EXPECT_EQ(Parse({"--lpt1="}).answer, Answer::Usage) << "an empty value is refused, never taken for the variable";
  EXPECT_STREQ(Lpt1Setting(Parse({})), "from-the-environment");
  ::unsetenv("QUENDRAVIL_LPT1");
  EXPECT_EQ(Lpt1Setting(Parse({})), nullptr);
}

struct StatusCase {
  const char* name;
  RunEnd end;
  int with_option;
};
void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }

class ExitStatusForTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatusForTest, GivesTheEndsNumberOnlyWithTheOption) {
  const StatusCase& c = GetParam();
  EXPECT_EQ(ExitStatusFor(Parse({"--exit-status"}), c.end), c.with_option);
  EXPECT_EQ(ExitStatusFor(Parse({}), c.end), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ExitStatusForTest,
    ::testing::Values(StatusCase{"Orderly", {console::EndCause::Orderly, 0, false}, 0},
                      StatusCase{"OrderlyButThePrinterFailedAtTheClose", {console::EndCause::Orderly, 0, true}, 25},
                      StatusCase{"FileNotFound", {console::EndCause::Error, 53, false}, 53},
                      StatusCase{"ErrorAndAFailedClose", {console::EndCause::Error, 68, true}, 68},
                      StatusCase{"Unprintable", {console::EndCause::Error, 255, false}, 255},
                      // Never 0: the low eight bits of 256 would read as success.
                      StatusCase{"NumberBeyondEightBits", {console::EndCause::Error, 256, false}, 255},
                      StatusCase{"Break", {console::EndCause::Break, 0, false}, 1},
                      StatusCase{"NamesLeftOut", {console::EndCause::Orderly, 0, false, true}, 3},
                      // A failure tells more than the names left out.
                      StatusCase{"NamesLeftOutAndAnError", {console::EndCause::Error, 53, false, true}, 53},
                      StatusCase{"NamesLeftOutAndAFailedClose", {console::EndCause::Orderly, 0, true, true}, 25}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace quendravil::host
