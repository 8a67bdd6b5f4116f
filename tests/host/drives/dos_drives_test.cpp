// DOS drives on a temp directory standing in for the host root, with its "batch"
// directory as the working directory (C:\BATCH), read through TextFiles as the
// program reads: the shaping examples on real files, lookups without regard to
// case and by 8.3 shape, the reserved device names, FIFOs, and the host's refusals
// (missing, a directory, no permission, a lock of another process, no descriptors).

#include "host/drives/dos_drives.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "console/dos_path.h"
#include "console/upper_case.h"
#include "support/temp_dir.h"
#include "support/wait_hooks.h"

namespace quendravil::host {
namespace {

namespace fs = std::filesystem;
using console::TextFiles;
namespace error = console::error;
using testing::TempDir;

// What opening a name as file 1 gives: the error number, or 0 when it opens.
int OpenErrorOf(TextFiles& files, const std::string& name) {
  try {
    files.OpenForInput(name, 1);
  } catch (const console::RunTimeError& failure) {
    return failure.Number();
  }
  files.CloseFile(1);
  return 0;
}

// Runs `action` in a child process and gives its exit status; nullopt when the
// child did not exit by itself. `meanwhile` runs in this process while the child
// does.
template <class Action, class Meanwhile = void (*)()>
std::optional<int> ExitStatusInChild(
    Action&& action, Meanwhile&& meanwhile = [] {}) {
  const pid_t child = ::fork();
  if (child == 0) {
    int status = 255;
    try {
      status = action();
    } catch (...) {}
    ::_exit(status);
  }
  meanwhile();
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

constexpr int kCannotBecomeNobody = 250;
constexpr uid_t kNobody = 65534;

class DosDrivesTest : public ::testing::Test {
 protected:
  DosDrivesTest() { fs::create_directory(dir_ / "batch"); }
  ~DosDrivesTest() override {
    for (const auto& path : restricted_) fs::permissions(path, fs::perms::owner_all);
  }

  // Takes permissions away from a path below the root; they come back at the end,
  // so that the temp directory can be removed.
  void Restrict(const std::string& path, fs::perms perms) {
    restricted_.push_back(dir_ / path);
    fs::permissions(restricted_.back(), perms);
  }

  // Writes a file below the host root that holds its own name as its line.
  void WriteNamed(const std::string& path) { dir_.Write(path, fs::path(path).filename().string() + "\r\n"); }

  // The first line of what a name opens, or "error N" when it does not open.
  std::string FirstLineOf(const std::string& name) {
    try {
      files_.OpenForInput(name, 1);
    } catch (const console::RunTimeError& failure) {
      return "error " + std::to_string(failure.Number());
    }
    const std::string line = files_.AtEnd(1) ? "" : files_.ReadLine(1);
    files_.CloseFile(1);
    return line;
  }

  int OpenError(const std::string& name) { return OpenErrorOf(files_, name); }

  // The first line a host path opens, read by the Linux rule.
  std::string ReadOne(const std::string& host_path) {
    files_.OpenForInput(host_path, 1, console::kLinuxTextFile);
    const std::string line = files_.AtEnd(1) ? "" : files_.ReadLine(1);
    files_.CloseFile(1);
    return line;
  }

  // The error of opening a name as an unprivileged user: in a child that becomes
  // nobody when the tests run as root.
  std::optional<int> UnprivilegedOpenError(const std::string& name) {
    if (::geteuid() != 0) return OpenError(name);
    fs::permissions(dir_.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir_ / "batch", fs::status(dir_.Path()).permissions());
    return ExitStatusInChild([&] {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        return kCannotBecomeNobody;
      }
      DosDrives drives(dir_.Path(), dir_ / "batch");
      TextFiles files(drives);
      return OpenErrorOf(files, name);
    });
  }

  TempDir dir_;
  testing::WaitHooks waits_;
  DosDrives drives_{dir_.Path(), dir_ / "batch", &waits_};
  TextFiles files_{drives_};
  std::vector<fs::path> restricted_;
};

TEST_F(DosDrivesTest, CIsTheOnlyDriveAndItsCurrentDirectoryIsTheWorkingOne) {
  EXPECT_EQ(drives_.CurrentDrive(), 'C');
  EXPECT_EQ(drives_.CurrentDirectory('C'), "\\BATCH");
  for (const char drive : {'A', 'D', 'Z', 'c'}) EXPECT_EQ(drives_.CurrentDirectory(drive), std::nullopt) << drive;
  EXPECT_EQ(DosDrives(dir_.Path(), dir_.Path()).CurrentDirectory('C'), "\\");
}

TEST_F(DosDrivesTest, WorkingDirectoryOutsideTheRootHasNoName) {
  DosDrives drives(dir_ / "batch", dir_.Path());
  EXPECT_EQ(drives.CurrentDirectory('C'), std::nullopt);
  TextFiles files(drives);
  EXPECT_EQ(OpenErrorOf(files, "x.txt"), error::kDeviceUnavailable);
}

TEST_F(DosDrivesTest, DefaultDrivesFollowTheProcessWorkingDirectory) {
  WriteNamed("batch/control.fil");
  const auto status = ExitStatusInChild([&] {
    if (::chdir((dir_ / "batch").c_str()) != 0) return 1;
    DosDrives drives;
    TextFiles files(drives);
    return OpenErrorOf(files, "control.fil");
  });
  EXPECT_EQ(status, 0);
}

TEST_F(DosDrivesTest, OpensTheExamplesOfTheBatchDirectory) {
  WriteNamed("batch/control.fil");
  WriteNamed("batch/controlfile");
  WriteNamed("batch/x.textfile");
  WriteNamed("X.txt");
  EXPECT_EQ(FirstLineOf("control.fil"), "control.fil");
  EXPECT_EQ(FirstLineOf("CONTROLFILE"), "controlfile");
  EXPECT_EQ(FirstLineOf("x.textfile"), "x.textfile");
  EXPECT_EQ(FirstLineOf("..\\x.txt"), "X.txt");
  EXPECT_EQ(FirstLineOf("CONTROLFILE.TXT"), "error 64");
}

TEST_F(DosDrivesTest, FindsNamesWithoutRegardToCase) {
  WriteNamed("batch/Report.txt");
  for (const char* name : {"REPORT.TXT", "report.txt", "rEpOrT.tXt", "C:\\BATCH\\REPORT.TXT", "\\batch\\report.txt",
                           "/Batch/Report.Txt", "c:../batch/report.txt"}) {
    EXPECT_EQ(FirstLineOf(name), "Report.txt") << name;
  }
}

TEST_F(DosDrivesTest, LongHostNamesAnswerToTheir83Shape) {
  WriteNamed("batch/Documents/letters.2024");
  WriteNamed("batch/My Letters/to the bank");
  EXPECT_EQ(FirstLineOf("documents\\letters.2024"), "letters.2024");
  EXPECT_EQ(FirstLineOf("DOCUMENT.S\\LETTERS.202"), "letters.2024");
  EXPECT_EQ(FirstLineOf("my letters/to the bank"), "to the bank");
}

TEST_F(DosDrivesTest, BlanksAreTheHostFileSystemsMatter) {
  WriteNamed("batch/a b");
  WriteNamed("batch/name ");
  EXPECT_EQ(FirstLineOf("A B"), "a b");
  EXPECT_EQ(FirstLineOf("name "), "name ");
  EXPECT_EQ(FirstLineOf("name"), "error 53");
}

TEST_F(DosDrivesTest, SymbolicLinksAreFollowed) {
  WriteNamed("batch/target.txt");
  fs::create_symlink("target.txt", dir_ / "batch" / "link.txt");
  EXPECT_EQ(FirstLineOf("link.txt"), "target.txt");
}

struct AnswerCase {
  const char* label;
  std::vector<std::string> host_names;
  std::string typed;
  std::string opened;
};

void PrintTo(const AnswerCase& answer_case, std::ostream* out) { *out << answer_case.label; }

class SeveralAnswersTest : public DosDrivesTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(SeveralAnswersTest, OpensTheEntryThatComesFirst) {
  for (const auto& name : GetParam().host_names) WriteNamed("batch/" + name);
  EXPECT_EQ(FirstLineOf(GetParam().typed), GetParam().opened);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, SeveralAnswersTest,
    ::testing::Values(
        AnswerCase{"ExactNameFirst", {"Report.txt", "report.txt", "REPORT.TXT"}, "report.txt", "REPORT.TXT"},
        AnswerCase{
            "ThenByteOrderAmongCaseMatches", {"report.txt", "Report.txt", "REPORT.txt"}, "report.txt", "REPORT.txt"},
        AnswerCase{"CaseMatchBeforeShapeMatch", {"x.textfile", "x.tex"}, "x.textfile", "x.tex"},
        AnswerCase{"ByteOrderAmongShapeMatches", {"x.texture", "x.textfile"}, "X.TEX", "x.textfile"}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// The rule as a walk over every entry of the folder: the name byte for byte, else the
// first in byte order that answers without regard to case, else the first whose
// 8.3 shape is the component. The drives find the same entry without that walk.
std::optional<std::string> FirstAnswerByWalk(const fs::path& folder, const std::string& component) {
  std::optional<std::string> without_case;
  std::optional<std::string> by_shape;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name == component) return name;
    if (console::UpperCase(name) == component) {
      if (!without_case || name < *without_case) without_case = name;
    } else if (console::ShapeComponent(name) == component && (!by_shape || name < *by_shape)) {
      by_shape = name;
    }
  }
  return without_case ? without_case : by_shape;
}

struct BigFolderCase {
  const char* label;
  std::vector<std::string> host_names;
  std::string typed;
  std::string opened;  // the host name, or "error N"
};

// A folder of thousands of entries, among them the names of every case; each name
// opens the entry that the rule gives.
class BigFolderTest : public DosDrivesTest {
 protected:
  static constexpr int kFillers = 3000;

  static const std::vector<BigFolderCase>& Cases() {
    static const std::vector<BigFolderCase> kCases = {
        {"UpperCaseSpellingFirst", {"Report.txt", "report.txt", "REPORT.TXT"}, "report.txt", "REPORT.TXT"},
        {"LowestOfThreeCaseMatches", {"ledger.txt", "Ledger.txt", "LEDGER.txt"}, "LEDGER.TXT", "LEDGER.txt"},
        {"LowestOfFourCaseMatches", {"data.csv", "Data.csv", "dATA.csv", "DATA.csV"}, "data.csv", "DATA.csV"},
        {"TwoCaseMatchesDifferingLate", {"notes.tXt", "notes.Txt"}, "NOTES.TXT", "notes.Txt"},
        {"OnlyLowerCase", {"plain.txt"}, "Plain.Txt", "plain.txt"},
        {"CaseMatchBeforeShapeMatch", {"y.textfile", "y.tex"}, "y.textfile", "y.tex"},
        {"LowestOfTheShapeMatches", {"x.texture", "x.textfile"}, "X.TEX", "x.textfile"},
        {"LongNameByItsShape", {"Quarterly Report.txt"}, "Quarterl.y R", "error 53"},
        {"LongNameTypedAsItsShape", {"longfilename"}, "LONGFILE.NAM", "longfilename"},
        {"UpperCaseAndADigitOnly", {"2024", "2024.TXT"}, "2024", "2024"},
        {"NotThere", {"present.txt"}, "absent.txt", "error 53"},
    };
    return kCases;
  }

  BigFolderTest() {
    for (int i = 0; i < kFillers; ++i) {
      const std::string number = std::to_string(10000 + i).substr(1);
      // Mixed spellings, so that many entries answer without regard to case.
      const std::string spellings[] = {"FILL" + number + ".DAT", "fill" + number + ".dat", "Fill" + number + ".Dat"};
      WriteNamed("batch/" + spellings[i % 3]);
    }
    for (const auto& test : Cases()) {
      for (const auto& name : test.host_names) WriteNamed("batch/" + name);
    }
  }

  // The entry the rule gives for a typed name, or "error 53".
  std::string ByTheRule(const std::string& typed) {
    const auto shaped = console::ShapeComponent(typed);
    const auto entry = shaped ? FirstAnswerByWalk(dir_ / "batch", *shaped) : std::nullopt;
    return entry ? *entry : "error 53";
  }
};

TEST_F(BigFolderTest, EachNameOpensTheEntryTheRuleGives) {
  for (const auto& test : Cases()) {
    EXPECT_EQ(FirstLineOf(test.typed), test.opened) << test.label;
    EXPECT_EQ(ByTheRule(test.typed), test.opened) << test.label << ": the table agrees with the rule";
  }
  for (int i = 0; i < kFillers; i += 7) {
    const std::string typed = "fill" + std::to_string(10000 + i).substr(1) + ".dat";
    EXPECT_EQ(FirstLineOf(typed), ByTheRule(typed)) << typed;
  }
}

// A listing kept from one lookup is not used once the folder has changed: entries
// that come, that go, and a change made in the same moment as the listing was read,
// which leaves the folder's time as it was.
TEST_F(BigFolderTest, SeesTheFolderChangeDuringTheRun) {
  const fs::path folder = dir_ / "batch";
  EXPECT_EQ(FirstLineOf("ledger.txt"), "LEDGER.txt");
  EXPECT_EQ(FirstLineOf("late.txt"), "error 53");
  WriteNamed("batch/late.txt");
  EXPECT_EQ(FirstLineOf("late.txt"), "late.txt") << "a new entry";
  WriteNamed("batch/LEDGER.Txt");
  EXPECT_EQ(FirstLineOf("ledger.txt"), "LEDGER.Txt") << "a new entry that comes first";
  fs::remove(folder / "LEDGER.Txt");
  fs::remove(folder / "LEDGER.txt");
  EXPECT_EQ(FirstLineOf("ledger.txt"), "Ledger.txt") << "the first two gone";
  fs::rename(folder / "late.txt", folder / "LEDGER.TXt");
  EXPECT_EQ(FirstLineOf("ledger.txt"), "late.txt") << "renamed into the first place";

  // The folder's time set to now and the listing read at once; then an entry added
  // and the time put back, as a file system stamps a second change made within the
  // same tick of its clock.
  const timespec now[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), now, 0), 0);
  struct stat before {};
  ASSERT_EQ(::stat(folder.c_str(), &before), 0);
  EXPECT_EQ(FirstLineOf("notes.txt"), "notes.Txt");
  WriteNamed("batch/notes.TXt");
  const timespec same[2] = {{0, UTIME_OMIT}, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), same, 0), 0);
  EXPECT_EQ(FirstLineOf("notes.txt"), "notes.TXt") << "a change within the tick of the listing";
}

// The working directory's listing read ahead, as the program reads it at its start:
// every name opens the same entry as without it, and an entry that comes after the
// read ahead, before the first lookup, is seen.
TEST_F(BigFolderTest, ListingReadAheadGivesTheSameEntries) {
  drives_.ReadCurrentFolderAhead();
  for (const auto& test : Cases()) EXPECT_EQ(FirstLineOf(test.typed), test.opened) << test.label;
  for (int i = 0; i < kFillers; i += 7) {
    const std::string typed = "fill" + std::to_string(10000 + i).substr(1) + ".dat";
    EXPECT_EQ(FirstLineOf(typed), ByTheRule(typed)) << typed;
  }

  DosDrives later(dir_.Path(), dir_ / "batch");
  TextFiles files(later);
  later.ReadCurrentFolderAhead();
  // Time for the read ahead to have read the folder before it changes.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  WriteNamed("batch/LEDGER.Txt");
  EXPECT_EQ(ByTheRule("ledger.txt"), "LEDGER.Txt");
  files.OpenForInput("ledger.txt", 1);
  EXPECT_EQ(files.ReadLine(1), "LEDGER.Txt") << "a new entry that comes first";
  files.CloseFile(1);
}

// A folder read ahead and made unlistable before the first lookup is searched as an
// unlistable folder is, under two spellings, not by the listing read before.
TEST_F(DosDrivesTest, FolderMadeUnlistableAfterItsReadAheadIsSearchedUnderTwoSpellings) {
  WriteNamed("batch/inner.txt");
  WriteNamed("batch/Mixed.txt");
  const bool root = ::geteuid() == 0;
  if (root) {
    const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(dir_.Path(), readable);
    fs::permissions(dir_ / "batch", readable);
  }
  int read_ahead[2];
  int restricted[2];
  ASSERT_EQ(::pipe(read_ahead), 0);
  ASSERT_EQ(::pipe(restricted), 0);
  const auto status = ExitStatusInChild(
      [&] {
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
          return kCannotBecomeNobody;
        }
        DosDrives drives(dir_.Path(), dir_ / "batch");
        TextFiles files(drives);
        drives.ReadCurrentFolderAhead();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        char byte = 0;
        if (::write(read_ahead[1], &byte, 1) != 1 || ::read(restricted[0], &byte, 1) != 1) return 255;
        const int inner = OpenErrorOf(files, "INNER.TXT");
        const int mixed = OpenErrorOf(files, "mixed.txt");
        return inner != 0 ? 100 + inner : mixed;
      },
      [&] {
        char byte = 0;
        if (::read(read_ahead[0], &byte, 1) == 1) {
          Restrict("batch", fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
        }
        if (::write(restricted[1], &byte, 1) != 1) ADD_FAILURE() << "the child was not told";
      });
  for (const int end : {read_ahead[0], read_ahead[1], restricted[0], restricted[1]}) ::close(end);
  if (status == kCannotBecomeNobody) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(status, error::kFileNotFound) << "mixed case needs a listing; 100 + N: INNER.TXT gave N";
}

// Where the upper-case spelling is a link that leads nowhere, the listing decides,
// as it did: the link is the entry, and opening it finds no file.
TEST_F(DosDrivesTest, UpperCaseLinkToNothingIsTheEntry) {
  WriteNamed("batch/gone.txt");
  fs::create_symlink("nowhere.txt", dir_ / "batch" / "GONE.TXT");
  EXPECT_EQ(FirstAnswerByWalk(dir_ / "batch", "GONE.TXT"), "GONE.TXT");
  EXPECT_EQ(FirstLineOf("gone.txt"), "error 53");
}

TEST_F(DosDrivesTest, RelativeNamesOpenWhateverTheNamesAboveTheWorkingDirectory) {
  const fs::path work = dir_ / ".hidden" / "a+b.c.d" / "work";
  fs::create_directories(work);
  WriteNamed(".hidden/a+b.c.d/work/ctl.txt");
  WriteNamed(".hidden/a+b.c.d/up.txt");
  DosDrives drives(dir_.Path(), work);
  EXPECT_EQ(drives.CurrentDirectory('C'), "\\_HIDDEN\\A_B_C.D\\WORK");
  TextFiles files(drives);
  for (const char* name : {"ctl.txt", "..\\work\\ctl.txt", "C:\\_HIDDEN\\A_B_C.D\\WORK\\CTL.TXT", "..\\up.txt"}) {
    EXPECT_EQ(OpenErrorOf(files, name), 0) << name;
  }
}

TEST(DosFormOfHostNameTest, IsThe83ShapeOrAStandInOfAllowedBytes) {
  EXPECT_EQ(DosFormOfHostName("Report.txt"), "REPORT.TXT");
  EXPECT_EQ(DosFormOfHostName("quendravil-1a2b3c"), "QUENDRAV.IL-");
  EXPECT_EQ(DosFormOfHostName(".cache"), "_CACHE");
  EXPECT_EQ(DosFormOfHostName("archive.tar.gz"), "ARCHIVE_.GZ");
  EXPECT_EQ(DosFormOfHostName("a+b;c"), "A_B_C");
  EXPECT_EQ(DosFormOfHostName("star*"), "STAR_");
  EXPECT_EQ(DosFormOfHostName("ends."), "ENDS");
}

struct RefusalCase {
  const char* name;
  int error_number;
};

void PrintTo(const RefusalCase& refusal_case, std::ostream* out) { *out << refusal_case.name; }

class HostRefusalTest : public DosDrivesTest, public ::testing::WithParamInterface<RefusalCase> {
 protected:
  HostRefusalTest() {
    WriteNamed("batch/control.fil");
    fs::create_directory(dir_ / "batch" / "sub");
  }
};

TEST_P(HostRefusalTest, RaisesItsNumber) { EXPECT_EQ(OpenError(GetParam().name), GetParam().error_number); }

INSTANTIATE_TEST_SUITE_P(Names, HostRefusalTest,
                         ::testing::Values(RefusalCase{"missing.txt", error::kFileNotFound},
                                           RefusalCase{"sub\\missing.txt", error::kFileNotFound},
                                           RefusalCase{"nodir\\x.txt", error::kPathNotFound},
                                           RefusalCase{"..\\nodir\\x.txt", error::kPathNotFound},
                                           RefusalCase{"control.fil\\x.txt", error::kPathNotFound},
                                           RefusalCase{"sub", error::kPathFileAccessError},
                                           RefusalCase{".", error::kPathFileAccessError},
                                           RefusalCase{"\\", error::kPathFileAccessError},
                                           RefusalCase{"C:", error::kPathFileAccessError},
                                           RefusalCase{"D:\\x.txt", error::kDeviceUnavailable},
                                           RefusalCase{"d:x.txt", error::kDeviceUnavailable}));

// What the error carries for the line after the end: the DOS path, the host path
// it reached and the reason. "@" in a fragment stands for the host root.
struct CauseCase {
  const char* name;
  int error_number;
  std::vector<std::string> fragments;
};

void PrintTo(const CauseCase& cause_case, std::ostream* out) { *out << cause_case.name; }

class HostCauseTest : public DosDrivesTest, public ::testing::WithParamInterface<CauseCase> {
 protected:
  HostCauseTest() {
    WriteNamed("batch/control.fil");
    fs::create_directory(dir_ / "batch" / "sub");
  }

  // The refusal of opening `name`; fails the test where it opens.
  console::RunTimeError Refusal(const std::string& name) {
    try {
      files_.OpenForInput(name, 1);
    } catch (const console::RunTimeError& failure) {
      return failure;
    }
    ADD_FAILURE() << name << " opens";
    return console::RunTimeError(0);
  }
};

TEST_P(HostCauseTest, NamesTheDosPathTheHostPathAndTheReason) {
  const auto failure = Refusal(GetParam().name);
  EXPECT_EQ(failure.Number(), GetParam().error_number);
  for (std::string fragment : GetParam().fragments) {
    if (const auto at = fragment.find('@'); at != std::string::npos) fragment.replace(at, 1, dir_.Path().string());
    EXPECT_NE(failure.Cause().find(fragment), std::string::npos) << "no \"" << fragment << "\" in " << failure.Cause();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostCauseTest,
    ::testing::Values(
        CauseCase{"missing.txt",
                  error::kFileNotFound,
                  {"C:\\BATCH\\MISSING.TXT", "@/batch", "answers to MISSING.TXT", "No such file or directory"}},
        CauseCase{"nodir\\x.txt", error::kPathNotFound, {"C:\\BATCH\\NODIR\\X.TXT", "@/batch", "answers to NODIR"}},
        CauseCase{"control.fil\\x.txt", error::kPathNotFound, {"C:\\BATCH\\CONTROL.FIL\\X.TXT", "Not a directory"}},
        CauseCase{"sub", error::kPathFileAccessError, {"C:\\BATCH\\SUB (@/batch/sub)", "directory"}},
        CauseCase{"D:\\x.txt", error::kDeviceUnavailable, {"D:\\X.TXT", "the only drive is C:"}},
        CauseCase{"CON", error::kDeviceUnavailable, {"C:\\BATCH\\CON", "CON is a device that cannot be read"}},
        CauseCase{"chapter11.txt", error::kBadFileName, {"\"chapter11.txt\"", "at most 8 characters"}},
        CauseCase{"SCRN:", error::kBadFileMode, {"\"SCRN:\"", "cannot be read"}}),
    [](const auto& test) {
      std::string name;
      for (const char byte : std::string(test.param.name))
        name += std::isalnum(static_cast<unsigned char>(byte)) ? byte : '_';
      return name;
    });

struct ReservedCase {
  const char* name;
  int error_number;  // 0: opens and reads as empty
};

void PrintTo(const ReservedCase& reserved_case, std::ostream* out) { *out << reserved_case.name; }

class ReservedNameTest : public DosDrivesTest, public ::testing::WithParamInterface<ReservedCase> {};

TEST_P(ReservedNameTest, NamesADevice) {
  const int number = OpenError(GetParam().name);
  EXPECT_EQ(number, GetParam().error_number);
  if (number == 0) {
    files_.OpenForInput(GetParam().name, 2);
    EXPECT_TRUE(files_.AtEnd(2));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ReservedNameTest,
    ::testing::Values(ReservedCase{"NUL", 0}, ReservedCase{"nul.txt", 0}, ReservedCase{"C:\\NODIR\\NUL", 0},
                      ReservedCase{"sub\\Nul.Dat", 0}, ReservedCase{"CON", error::kDeviceUnavailable},
                      ReservedCase{"aux", error::kDeviceUnavailable}, ReservedCase{"COM1", error::kDeviceUnavailable},
                      ReservedCase{"com4.txt", error::kDeviceUnavailable}, ReservedCase{"PRN", error::kBadFileMode},
                      ReservedCase{"LPT1", error::kBadFileMode}, ReservedCase{"lpt3.log", error::kBadFileMode},
                      ReservedCase{"NULL", error::kFileNotFound}, ReservedCase{"COM5", error::kFileNotFound},
                      ReservedCase{"CONFIG.SYS", error::kFileNotFound}));

TEST_F(DosDrivesTest, TellsCharacterDevicesAndFifosFromFiles) {
  DosDrives host_root("/", "/");
  EXPECT_TRUE(host_root.OpenForReading("C:\\DEV\\NULL")->IsCharacterDevice());
  WriteNamed("batch/plain.txt");
  EXPECT_FALSE(drives_.OpenForReading("C:\\BATCH\\PLAIN.TXT")->IsCharacterDevice());
  ASSERT_EQ(::mkfifo((dir_ / "batch" / "feed").c_str(), 0600), 0);
  const int writer = ::open((dir_ / "batch" / "feed").c_str(), O_RDWR | O_CLOEXEC);  // never blocks
  ASSERT_GE(writer, 0);
  EXPECT_TRUE(drives_.OpenForReading("C:\\BATCH\\FEED")->IsCharacterDevice());
  ::close(writer);
}

TEST_F(DosDrivesTest, FifoIsReadOneBytePerRequestAndEndsWhenItsWriterDoes) {
  const fs::path feed = dir_ / "batch" / "feed";
  ASSERT_EQ(::mkfifo(feed.c_str(), 0600), 0);
  const int writer = ::open(feed.c_str(), O_RDWR | O_CLOEXEC);  // a writer, so the open below does not wait
  ASSERT_GE(writer, 0);
  const std::string bytes = "AB\r\nCD\x1A\r\n";
  ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));

  files_.OpenForInput("feed", 1);
  EXPECT_EQ(files_.ReadLine(1), "AB");
  int unread = 0;
  ASSERT_EQ(::ioctl(writer, FIONREAD, &unread), 0);
  EXPECT_EQ(unread, 5) << "only the bytes of the first line and its LF were taken";
  EXPECT_EQ(files_.ReadLine(1), "CD\x1A") << "on a device 1Ah is a byte like any other";
  ::close(writer);
  EXPECT_TRUE(files_.AtEnd(1));
}

TEST_F(DosDrivesTest, FifoThatHasNothingYetShowsTheScreenAndKeepsLookingWhileItWaits) {
  const fs::path feed = dir_ / "batch" / "feed";
  ASSERT_EQ(::mkfifo(feed.c_str(), 0600), 0);
  const int writer = ::open(feed.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  int before = 0;
  int during = 0;
  waits_.before_wait = [&] { ++before; };
  waits_.while_waiting = [&] {
    if (++during == 3) (void)!::write(writer, "X\r\n", 3);
  };
  files_.OpenForInput("feed", 1);
  EXPECT_EQ(files_.ReadLine(1), "X");
  EXPECT_EQ(before, 1) << "the screen is shown once, before the wait";
  EXPECT_GE(during, 3);

  // A request to end the program ends the wait.
  struct Ended {};
  waits_.before_wait = nullptr;
  waits_.while_waiting = [] { throw Ended{}; };
  EXPECT_THROW(files_.AtEnd(1), Ended);
  ::close(writer);
}

// A device that always has more never waits, yet the waits are looked at now and
// then all the same, so the screen keeps up and a request to end gets through.
TEST_F(DosDrivesTest, DeviceThatNeverWaitsStillLooksAtTheWaits) {
  struct Ended {};
  int before = 0;
  int looks = 0;
  testing::WaitHooks waits;
  waits.before_wait = [&] { ++before; };
  waits.while_waiting = [&] {
    if (++looks == 3) throw Ended{};
  };
  DosDrives host_root("/", "/", &waits);
  console::TextFiles files(host_root);
  files.OpenForInput("C:\\DEV\\ZERO", 1);
  EXPECT_THROW(files.ReadLine(1), Ended) << "NULs never end a line: only the waits end this read";
  EXPECT_EQ(looks, 3);
  EXPECT_EQ(before, 0) << "the device never made the read wait";
}

TEST_F(DosDrivesTest, UnreadableFileRaises75) {
  WriteNamed("batch/secret.txt");
  Restrict("batch/secret.txt", fs::perms::none);
  const auto number = UnprivilegedOpenError("secret.txt");
  if (number == kCannotBecomeNobody) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(number, error::kPathFileAccessError);
}

TEST_F(DosDrivesTest, DirectoryWithoutSearchPermissionRaises75) {
  WriteNamed("batch/closed/x.txt");
  Restrict("batch/closed", fs::perms::none);
  const auto number = UnprivilegedOpenError("closed\\x.txt");
  if (number == kCannotBecomeNobody) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(number, error::kPathFileAccessError);
}

TEST_F(DosDrivesTest, DirectoryThatCannotBeListedIsSearchedUnderTwoSpellings) {
  WriteNamed("batch/locked/inner.txt");
  WriteNamed("batch/locked/Mixed.txt");
  Restrict("batch/locked", fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
  const auto lower = UnprivilegedOpenError("locked\\INNER.TXT");
  if (lower == kCannotBecomeNobody) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(UnprivilegedOpenError("locked\\mixed.txt"), error::kFileNotFound) << "mixed case needs a listing";
}

TEST_F(DosDrivesTest, NoFreeDescriptorRaises53) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own checks need free descriptors";
#endif
  WriteNamed("batch/control.fil");
  const auto number = ExitStatusInChild([&] {
    const rlimit few{16, 16};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) return 1;
    while (::open("/dev/null", O_RDONLY) >= 0) {}
    return OpenErrorOf(files_, "control.fil");
  });
  EXPECT_EQ(number, error::kFileNotFound);
}

// The number stays that of a missing file; the reason must not let it read as one.
TEST_F(DosDrivesTest, NoFreeDescriptorSaysSoInItsCause) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own checks need free descriptors";
#endif
  WriteNamed("batch/control.fil");
  constexpr int kSaysSo = 0;
  constexpr int kOpened = 1;
  constexpr int kSaysOtherwise = 2;
  const auto said = ExitStatusInChild([&] {
    const rlimit few{16, 16};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) return 3;
    while (::open("/dev/null", O_RDONLY) >= 0) {}
    try {
      files_.OpenForInput("control.fil", 1);
    } catch (const console::RunTimeError& failure) {
      const std::string& cause = failure.Cause();
      const bool says_so = cause.find("C:\\BATCH\\CONTROL.FIL (" + (dir_ / "batch").string()) == 0 &&
                           cause.find("no file handle is free") != std::string::npos &&
                           cause.find("Too many open files") != std::string::npos &&
                           cause.find("may exist") != std::string::npos;
      return says_so ? kSaysSo : kSaysOtherwise;
    }
    return kOpened;
  });
  EXPECT_EQ(said, kSaysSo);
}

enum class LockKind { RecordWholeFile, RecordRegion, OpenFileDescription, FlockExclusive, RecordRead, FlockShared };

// A child process that holds a lock on a file until the object goes.
class LockHolder {
 public:
  LockHolder(const fs::path& file, LockKind kind) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int descriptor = ::open(file.c_str(), O_RDWR);
      if (descriptor < 0 || !Take(descriptor, kind)) ::_exit(1);
      char byte = 'x';
      if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
      while (::read(release[0], &byte, 1) < 0 && errno == EINTR) {}
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char byte = 0;
    ssize_t got = 0;
    while ((got = ::read(ready[0], &byte, 1)) < 0 && errno == EINTR) {}
    locked_ = got == 1;
    ::close(ready[0]);
  }

  ~LockHolder() {
    if (release_ >= 0) ::close(release_);
    if (child_ > 0) {
      while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {}
    }
  }

  bool Locked() const { return locked_; }

 private:
  static bool Take(int descriptor, LockKind kind) {
    struct flock lock {};
    lock.l_whence = SEEK_SET;
    lock.l_type = kind == LockKind::RecordRead ? F_RDLCK : F_WRLCK;
    switch (kind) {
      case LockKind::RecordRegion:
        lock.l_start = 10;
        lock.l_len = 5;
        return ::fcntl(descriptor, F_SETLK, &lock) == 0;
      case LockKind::RecordWholeFile:
      case LockKind::RecordRead:
        return ::fcntl(descriptor, F_SETLK, &lock) == 0;
      case LockKind::OpenFileDescription:
        return ::fcntl(descriptor, F_OFD_SETLK, &lock) == 0;
      case LockKind::FlockExclusive:
        return ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
      case LockKind::FlockShared:
        return ::flock(descriptor, LOCK_SH | LOCK_NB) == 0;
    }
    return false;
  }

  pid_t child_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

struct LockCase {
  const char* label;
  LockKind kind;
  int error_number;
};

void PrintTo(const LockCase& lock_case, std::ostream* out) { *out << lock_case.label; }

class LockTest : public DosDrivesTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockTest, OpenMeetsTheLockOfAnotherProcess) {
  dir_.Write("batch/shared.txt", "a line of text to lock\r\n");
  {
    LockHolder holder(dir_ / "batch" / "shared.txt", GetParam().kind);
    ASSERT_TRUE(holder.Locked());
    EXPECT_EQ(OpenError("shared.txt"), GetParam().error_number);
  }
  EXPECT_EQ(OpenError("shared.txt"), 0) << "the lock has gone with its process";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LockTest,
    ::testing::Values(LockCase{"WriteLockOnTheWholeFile", LockKind::RecordWholeFile, error::kPermissionDenied},
                      LockCase{"WriteLockOnARegion", LockKind::RecordRegion, error::kPermissionDenied},
                      LockCase{"OpenFileDescriptionLock", LockKind::OpenFileDescription, error::kPermissionDenied},
                      LockCase{"ExclusiveFlock", LockKind::FlockExclusive, error::kPermissionDenied},
                      LockCase{"ReadLockLetsReadersIn", LockKind::RecordRead, 0},
                      LockCase{"SharedFlockLetsReadersIn", LockKind::FlockShared, 0}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// --- Names made on Linux -------------------------------------------------------------

// A host path as written, relative to the working directory (batch/): the first
// line it opens, or "error N" and the cause.
struct HostPathCase {
  const char* label;
  std::vector<std::string> files;  // below the root, each holding its own name
  std::string name;
  std::string opens;  // the first line, or "error N"
  std::string cause_holds = {};
};
void PrintTo(const HostPathCase& c, std::ostream* out) { *out << c.label; }

class HostPathTest : public DosDrivesTest, public ::testing::WithParamInterface<HostPathCase> {};

TEST_P(HostPathTest, OpensTheExactNameElseTheOneMatchWithoutCase) {
  const HostPathCase& c = GetParam();
  for (const auto& file : c.files) WriteNamed(file);
  std::string opens;
  std::string cause;
  try {
    files_.OpenForInput(c.name, 1, console::kLinuxTextFile);
    opens = files_.AtEnd(1) ? "" : files_.ReadLine(1);
    files_.CloseFile(1);
  } catch (const console::RunTimeError& failure) {
    opens = "error " + std::to_string(failure.Number());
    cause = failure.Cause();
  }
  EXPECT_EQ(opens, c.opens) << cause;
  EXPECT_NE(cause.find(c.cause_holds), std::string::npos) << cause;
  // The check before the print run says the same without opening.
  int checked = 0;
  try {
    files_.CheckForInput(c.name, console::kLinuxTextFile);
  } catch (const console::RunTimeError& failure) {
    checked = failure.Number();
  }
  EXPECT_EQ(checked, c.opens.starts_with("error ") ? std::stoi(c.opens.substr(6)) : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostPathTest,
    ::testing::Values(
        HostPathCase{"LongNameAsItStands",
                     {"batch/Meeting Notes January.md"},
                     "Meeting Notes January.md",
                     "Meeting Notes January.md"},
        HostPathCase{
            "NoEightThreeShaping", {"batch/chapter11.txt", "batch/CHAPTER1.1TX"}, "chapter11.txt", "chapter11.txt"},
        HostPathCase{"TheOneMatchWithoutCase", {"batch/Chapter11.TXT"}, "chapter11.txt", "Chapter11.TXT"},
        HostPathCase{"ExactNameWinsOverMatches",
                     {"batch/notes.txt", "batch/Notes.txt", "batch/NOTES.TXT"},
                     "Notes.txt",
                     "Notes.txt"},
        HostPathCase{"TwoMatchesAre64NamingBoth",
                     {"batch/Notes.txt", "batch/NOTES.TXT"},
                     "notes.txt",
                     "error 64",
                     "NOTES.TXT and Notes.txt both match"},
        HostPathCase{"FoldersMatchWithoutCaseToo", {"batch/Sub Dir/Deep.txt"}, "sub dir/deep.TXT", "Deep.txt"},
        HostPathCase{"RelativeToTheWorkingDirectory", {"up.txt"}, "../up.txt", "up.txt"},
        HostPathCase{"NoDeviceWords", {"batch/LPT1:"}, "LPT1:", "LPT1:"},
        HostPathCase{"NoDosSeparator", {"batch/a\\b.txt"}, "a\\b.txt", "a\\b.txt"},
        HostPathCase{"MissingFileIs53", {}, "missing.txt", "error 53", "missing.txt"},
        HostPathCase{"MissingFolderIs76", {}, "nowhere/a.txt", "error 76"},
        HostPathCase{"FolderIs75", {"batch/sub/a.txt"}, "sub", "error 75", "directory"},
        HostPathCase{"EmptyNameIs52", {}, "", "error 52"}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

TEST_F(DosDrivesTest, AbsoluteHostPathIsTheHosts) {
  WriteNamed("elsewhere/abs.txt");
  EXPECT_EQ(ReadOne((dir_ / "elsewhere" / "abs.txt").string()), "abs.txt");
}

}  // namespace
}  // namespace quendravil::host
