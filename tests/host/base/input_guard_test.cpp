// LPT1 on a path never one of the run's inputs, on real files: the drives find what a
// name names, the file and PDF printers refuse an input at their open with 55 and
// leave it as it was, and a file that is LPT1's is refused at its own open. Files are
// the same by device and inode, however they are named.

#include "host/base/input_guard.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/line_printer.h"
#include "host/drives/dos_drives.h"
#include "host/printer/device_printer.h"
#include "host/printer/pdf_printer.h"
#include "support/device_errors.h"
#include "support/temp_dir.h"

namespace quendravil::host {
namespace {

using quendravil::testing::Bytes;
using quendravil::testing::NumberThrownBy;
using quendravil::testing::ReadAll;
using quendravil::testing::TempDir;

constexpr char kInput[] = "first line\r\nsecond line\r\n";

// The drives on a temp directory (C:\ and its current directory) and a guard whose
// inputs are the names in `inputs_`, found through those drives.
class InputGuardTest : public ::testing::Test {
 protected:
  InputGuardTest() {
    guard_.FindInputsWith([this] {
      std::vector<InputGuard::Input> found;
      for (const std::string& name : inputs_) {
        if (const auto file = drives_.Find(name))
          found.push_back({file->identity, "input " + name + ", " + file->text});
      }
      return found;
    });
  }

  std::string Host(const std::string& name) const { return (dir_ / name).string(); }

  // The DeviceError that opening the port throws; number 0 when it opens.
  static console::DeviceError OpenRefusal(console::PrinterPort& port) {
    try {
      port.Open();
    } catch (const console::DeviceError& refusal) {
      return refusal;
    }
    return {0};
  }

  TempDir dir_;
  InputGuard guard_;
  DosDrives drives_{dir_.Path(), dir_.Path(), nullptr, &guard_};
  std::vector<std::string> inputs_;
};

TEST_F(InputGuardTest, FindNamesTheFileANameNamesWithoutOpeningIt) {
  dir_.Write("Report.Txt", kInput);
  const auto found = drives_.Find("report.txt");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->text, "C:\\REPORT.TXT (" + Host("Report.Txt") + ")");
  EXPECT_FALSE(drives_.Find("missing.txt").has_value());
  EXPECT_FALSE(drives_.Find("nul").has_value()) << "a reserved device is no file";
  EXPECT_FALSE(drives_.Find("LPT1:").has_value()) << "a device word is no file";
  EXPECT_FALSE(drives_.Find("chapter11.txt").has_value()) << "a name that cannot be shaped names nothing";
}

// How LPT1 reaches the listed file: its own path, a symbolic link, a hard link.
struct SpellingCase {
  const char* name;
  std::function<std::string(const TempDir&)> make_target;  // gives LPT1's path to a.txt
  bool pdf;
};

void PrintTo(const SpellingCase& test, std::ostream* out) { *out << test.name; }

class SameFileTest : public InputGuardTest, public ::testing::WithParamInterface<SpellingCase> {};

TEST_P(SameFileTest, PrinterRefusesAnInputAtTheOpenAndLeavesItAsItWas) {
  dir_.Write("a.txt", kInput);
  inputs_ = {"missing.txt", "a.txt"};
  const std::string target = GetParam().make_target(dir_);
  std::unique_ptr<console::PrinterPort> port;
  if (GetParam().pdf) {
    port = std::make_unique<PdfPrinter>(target, PaperSize{"a4", 595, 842}, CloseReport{}, &guard_);
  } else {
    port = std::make_unique<DevicePrinter>(target, nullptr, ReadDriverStatus, &guard_);
  }
  const console::DeviceError refusal = OpenRefusal(*port);
  EXPECT_EQ(refusal.number, 55);
  EXPECT_NE(refusal.cause.find(std::string("LPT1 ") + (GetParam().pdf ? "pdf:" : "") + target), std::string::npos)
      << refusal.cause;
  EXPECT_NE(refusal.cause.find("input a.txt, C:\\A.TXT (" + Host("a.txt") + ")"), std::string::npos) << refusal.cause;
  EXPECT_EQ(NumberThrownBy([&] { port->Write(Bytes("x")); }), 68) << "the port stays closed";
  port->Close();
  EXPECT_EQ(ReadAll(dir_ / "a.txt"), kInput);
  EXPECT_EQ(drives_.OpenForReading("C:\\A.TXT")->IsCharacterDevice(), false) << "a refused printer is no LPT1 file";
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, SameFileTest,
    ::testing::Values(SpellingCase{"FileByItsPath", [](const TempDir& dir) { return (dir / "a.txt").string(); }, false},
                      SpellingCase{"FileByALink",
                                   [](const TempDir& dir) {
                                     std::filesystem::create_symlink(dir / "a.txt", dir / "link.txt");
                                     return (dir / "link.txt").string();
                                   },
                                   false},
                      SpellingCase{"FileByAHardLink",
                                   [](const TempDir& dir) {
                                     std::filesystem::create_hard_link(dir / "a.txt", dir / "hard.txt");
                                     return (dir / "hard.txt").string();
                                   },
                                   false},
                      SpellingCase{"PdfByItsPath", [](const TempDir& dir) { return (dir / "a.txt").string(); }, true},
                      SpellingCase{"PdfByALink",
                                   [](const TempDir& dir) {
                                     std::filesystem::create_symlink(dir / "a.txt", dir / "link.pdf");
                                     return (dir / "link.pdf").string();
                                   },
                                   true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(InputGuardTest, AFileThatIsNoInputIsAppendedToOrReplacedAsEver) {
  dir_.Write("a.txt", kInput);
  dir_.Write("out.txt", "kept\r\n");
  inputs_ = {"a.txt"};
  DevicePrinter file(Host("out.txt"), nullptr, ReadDriverStatus, &guard_);
  file.Open();
  file.Write(Bytes("more\r\n"));
  file.Close();
  EXPECT_EQ(ReadAll(dir_ / "out.txt"), "kept\r\nmore\r\n");

  dir_.Write("old.pdf", std::string(1000, 'x'));
  PdfPrinter pdf(Host("old.pdf"), PaperSize{"a4", 595, 842}, CloseReport{}, &guard_);
  pdf.Open();
  pdf.Write(Bytes("New\r\n"));
  pdf.Close();
  EXPECT_TRUE(ReadAll(dir_ / "old.pdf").starts_with("%PDF-"));
}

// /dev/null is no file of the user's: printed to and listed, it is read as ever.
TEST_F(InputGuardTest, ACharacterDeviceIsNeverRefused) {
  inputs_ = {"\\dev\\null"};
  DosDrives whole_disk(nullptr, &guard_);
  guard_.FindInputsWith([&] {
    std::vector<InputGuard::Input> found;
    if (const auto file = whole_disk.Find("C:\\DEV\\NULL")) found.push_back({file->identity, file->text});
    return found;
  });
  DevicePrinter printer("/dev/null", nullptr, ReadDriverStatus, &guard_);
  EXPECT_EQ(OpenRefusal(printer).number, 0);
  EXPECT_NE(whole_disk.OpenForReading("C:\\DEV\\NULL"), nullptr);
  printer.Close();
}

// A file the printer made is no input at the open; listed later, its own open is
// refused before a byte of it is read, and once LPT1 is closed it opens again.
TEST_F(InputGuardTest, TheFileLptMadeIsRefusedAtItsOwnOpen) {
  for (const bool pdf : {false, true}) {
    SCOPED_TRACE(pdf ? "pdf" : "file");
    const std::string name = pdf ? "later.pdf" : "later.txt";
    inputs_ = {name};
    std::unique_ptr<console::PrinterPort> port;
    if (pdf) {
      port = std::make_unique<PdfPrinter>(Host(name), PaperSize{"a4", 595, 842}, CloseReport{}, &guard_);
    } else {
      port = std::make_unique<DevicePrinter>(Host(name), nullptr, ReadDriverStatus, &guard_);
    }
    ASSERT_EQ(OpenRefusal(*port).number, 0);
    try {
      drives_.OpenForReading(pdf ? "C:\\LATER.PDF" : "C:\\LATER.TXT");
      ADD_FAILURE() << "the printer's file opened for reading";
    } catch (const console::DeviceError& refusal) {
      EXPECT_EQ(refusal.number, 55);
      EXPECT_NE(
          refusal.cause.find("it is the file LPT1 prints to, LPT1 " + std::string(pdf ? "pdf:" : "") + Host(name)),
          std::string::npos)
          << refusal.cause;
    }
    port->Close();
    EXPECT_NE(drives_.OpenForReading(pdf ? "C:\\LATER.PDF" : "C:\\LATER.TXT"), nullptr);
  }
}

}  // namespace
}  // namespace quendravil::host
