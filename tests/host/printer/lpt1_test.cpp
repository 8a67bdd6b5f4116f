// What a refusing printer tells the user besides its number: the LPT1 target as set
// and the path it reached, the system's reason, and where no printer could be found
// at all, how to choose one. Real targets throughout: /dev/full, a FIFO nobody reads,
// a FIFO whose reader goes away, paths that do not open, /dev/null standing in for a
// printer whose status byte reports a condition.

#include "host/printer/lpt1.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/printer/device_printer.h"
#include "support/broken_pipes.h"
#include "support/device_errors.h"
#include "support/temp_dir.h"

namespace quendravil::host {
namespace {

// The program ignores SIGPIPE; so does this test program (support/broken_pipes.h).
[[maybe_unused]] const auto* const kBrokenPipes = ::testing::AddGlobalTestEnvironment(new testing::BrokenPipesIgnored);

using quendravil::testing::Bytes;
using quendravil::testing::TempDir;

// The refusal that `action` throws; a DeviceError of number 0 when it throws none.
console::DeviceError RefusalOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const console::DeviceError& failure) {
    return failure;
  }
  return {0, "nothing refused"};
}

struct CauseCase {
  const char* name;
  // The LPT1 value; "@" stands for the test's directory.
  std::string target;
  bool refused_at_open;  // else at the first write
  int number;
  // Text the cause holds, "@" again the test's directory.
  std::vector<std::string> fragments;
  // Where the cause needs no hint, it must not have the one for no printer found.
  bool hints_at_the_setting;
};

void PrintTo(const CauseCase& test, std::ostream* out) { *out << test.name; }

class PrinterCauseTest : public ::testing::TestWithParam<CauseCase> {
 protected:
  PrinterCauseTest() {
    ::mkfifo((dir_ / "unread.fifo").c_str(), 0600);
    std::filesystem::create_directory(dir_ / "folder");
  }

  std::string InDir(std::string text) const {
    for (auto at = text.find('@'); at != std::string::npos; at = text.find('@'))
      text.replace(at, 1, dir_.Path().string());
    return text;
  }

  TempDir dir_;
};

TEST_P(PrinterCauseTest, NamesTheTargetAndTheReason) {
  const CauseCase& test = GetParam();
  const auto port = MakeLpt1(InDir(test.target).c_str(), {});
  const auto failure = RefusalOf([&] {
    port->Open();
    if (!test.refused_at_open) port->Write(Bytes("a line\r\n"));
  });
  port->Close();
  EXPECT_EQ(failure.number, test.number) << failure.cause;
  for (const auto& fragment : test.fragments) {
    EXPECT_NE(failure.cause.find(InDir(fragment)), std::string::npos)
        << "no \"" << InDir(fragment) << "\" in " << failure.cause;
  }
  EXPECT_EQ(failure.cause.find(kNoPrinterHint) != std::string::npos, test.hints_at_the_setting) << failure.cause;
}

INSTANTIATE_TEST_SUITE_P(
    Lpt1, PrinterCauseTest,
    ::testing::Values(
        CauseCase{"FullDevice",
                  "/dev/full",
                  false,
                  console::error::kDeviceIoError,
                  {"LPT1 /dev/full: ", "No space left on device"},
                  false},
        CauseCase{"FifoWithoutReader",
                  "@/unread.fifo",
                  true,
                  console::error::kDeviceTimeout,
                  {"LPT1 @/unread.fifo", "a FIFO that nothing reads", "No such device or address"},
                  false},
        CauseCase{"MissingDevice",
                  "/dev/quendravil-no-such-printer",
                  true,
                  console::error::kDeviceUnavailable,
                  {"LPT1 /dev/quendravil-no-such-printer", "No such file or directory", "no printer found"},
                  true},
        CauseCase{"EmptyValue", "", true, console::error::kDeviceUnavailable, {"empty", "no printer found"}, true},
        CauseCase{
            "Folder", "@/folder", true, console::error::kDeviceUnavailable, {"LPT1 @/folder", "Is a directory"}, false},
        CauseCase{"FolderMissing",
                  "@/nowhere/out.prn",
                  true,
                  console::error::kDeviceUnavailable,
                  {"LPT1 @/nowhere/out.prn", "No such file or directory"},
                  false},
        // The path is shown as set and, where a link or a relative name leads
        // elsewhere, as reached.
        CauseCase{"ThroughDotDot",
                  "@/folder/../unread.fifo",
                  true,
                  console::error::kDeviceTimeout,
                  {"LPT1 @/folder/../unread.fifo (@/unread.fifo)"},
                  false},
        CauseCase{"None", "none", true, console::error::kDeviceUnavailable, {"LPT1 is set to none"}, false}),
    [](const auto& test) { return std::string(test.param.name); });

// Unset, with no device to write to and no CUPS server to ask: the one case that
// gets the hint at the setting, whatever CUPS's own words were.
TEST(PrinterCause, NothingFoundWhenUnsetSaysWhereItLookedAndHowToChoose) {
  TempDir dir;
  const char* saved = std::getenv("CUPS_SERVER");
  const std::string saved_server = saved != nullptr ? saved : "";
  ::setenv("CUPS_SERVER", (dir / "no-cupsd.sock").c_str(), 1);
  Lpt1Options options;
  options.printer_devices = {(dir / "lp0").string()};
  const auto port = MakeLpt1(nullptr, options);
  const auto failure = RefusalOf([&] { port->Open(); });
  port->Close();
  if (saved != nullptr) {
    ::setenv("CUPS_SERVER", saved_server.c_str(), 1);
  } else {
    ::unsetenv("CUPS_SERVER");
  }
  EXPECT_NE(failure.number, 0);
  for (const std::string& words : {std::string("LPT1 unset: no printer found"), (dir / "lp0").string(),
                                   std::string("CUPS's default destination"), std::string(kNoPrinterHint)}) {
    EXPECT_NE(failure.cause.find(words), std::string::npos) << "no \"" << words << "\" in " << failure.cause;
  }
}

TEST(PrinterTargetText, ShowsARelativeNameAsResolvedAgainstTheWorkingDirectory) {
  const auto resolved = std::filesystem::current_path() / "out.prn";
  EXPECT_EQ(PrinterTargetText("out.prn"), "LPT1 out.prn (" + resolved.string() + ")");
  EXPECT_EQ(PrinterTargetText("/dev/full"), "LPT1 /dev/full");
}

TEST(PrinterCause, ReaderGoneIsSaidSo) {
  TempDir dir;
  const auto fifo = dir / "lpt1.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  DevicePrinter port(fifo.string());
  port.Open();
  ::close(reader);
  const auto failure = RefusalOf([&] { port.Write(Bytes("a line\r\n")); });
  port.Close();
  EXPECT_EQ(failure.number, console::error::kDeviceFault);
  EXPECT_NE(failure.cause.find("LPT1 " + fifo.string() + ": the reader went away (Broken pipe)"), std::string::npos)
      << failure.cause;
}

struct ConditionCase {
  std::uint8_t status;
  int number;
  const char* words;
};

class PrinterConditionCauseTest : public ::testing::TestWithParam<ConditionCase> {};

// /dev/null stands in for the printer's device; the status byte comes through the seam.
TEST_P(PrinterConditionCauseTest, SaysWhatThePrinterReports) {
  const auto [status, number, words] = GetParam();
  DevicePrinter port("/dev/null", {}, [status](int) { return std::optional<std::uint8_t>(status); });
  const auto failure = RefusalOf([&] { port.Open(); });
  port.Close();
  EXPECT_EQ(failure.number, number);
  EXPECT_EQ(failure.cause, std::string("LPT1 /dev/null: ") + words);
}

INSTANTIATE_TEST_SUITE_P(
    LpStatus, PrinterConditionCauseTest,
    ::testing::Values(ConditionCase{0x38, console::error::kOutOfPaper, "the printer reports it is out of paper"},
                      ConditionCase{0x08, console::error::kDeviceTimeout,
                                    "the printer reports it is not selected (off line)"},
                      ConditionCase{0x10, console::error::kDeviceFault, "the printer reports an error"}),
    [](const auto& case_info) {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      return std::string("Status") + kDigits[case_info.param.status >> 4] + kDigits[case_info.param.status & 15];
    });

}  // namespace
}  // namespace quendravil::host
