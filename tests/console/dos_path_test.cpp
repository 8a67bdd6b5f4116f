// Path shaping, one table of names against what they shape to, with C: as the
// current drive, C:\BATCH its current directory, E: a drive at its root, and no
// other drive.

#include "console/dos_path.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/run_time_error.h"
#include "support/case_names.h"

namespace quendravil::console {

// gtest calls this when a comparison fails, so the report shows the path, error number or device
// word. It stands outside the unnamed namespace because argument-dependent lookup starts from the
// shaped types and would not look inside an unnamed namespace. A variant holds one alternative at
// a time, so at most one of the three branches writes.
void PrintTo(const ShapedName& shaped, std::ostream* out) {
  if (const auto* path = std::get_if<FullPath>(&shaped)) *out << "path \"" << path->path << '"';
  if (const auto* refused = std::get_if<RefusedName>(&shaped)) *out << "error " << refused->error_number;
  if (const auto* device = std::get_if<DeviceName>(&shaped)) {
    *out << "device " << static_cast<int>(device->word) << " \"" << device->option_text << '"';
  }
}

namespace {

// Stands in for the system's answer about current directories. The answer has a leading backslash
// and no drive letter, a root is a lone backslash, and nullopt means there is no such drive. It
// compares with capitals, so "e:x" finds its directory only if ShapeDosName raises the drive
// letter before asking.
std::optional<std::string> TestDirectories(char drive) {
  if (drive == 'C') return "\\BATCH";
  if (drive == 'E') return "\\";
  return std::nullopt;
}

// Fixes the current drive and the lookup, so a table entry varies in nothing but the name. Tests
// that watch or replace the lookup call ShapeDosName themselves.
ShapedName Shape(std::string_view name) { return ShapeDosName(name, 'C', TestDirectories); }

struct ShapeCase {
  std::string name;
  ShapedName expected;
};

// Prints the name alone, so a failing case is identified by its input. The expected and actual
// shapes are printed by the overload for ShapedName.
void PrintTo(const ShapeCase& shape_case, std::ostream* out) { *out << '"' << shape_case.name << '"'; }
// gtest wants unique test names made of plain identifier characters. The index goes along with the
// raw name because entries such as "a+b" and "a,b" differ in nothing but punctuation.
std::string NameOfShape(const ::testing::TestParamInfo<ShapeCase>& info) {
  return quendravil::testing::CaseName(info.index, info.param.name);
}

// This helper and the two after it return the variant rather than the alternative, so table
// entries of different outcomes have one type and compare directly with what Shape returns.
ShapedName Path(std::string path) { return FullPath{std::move(path)}; }
// Sets the number and no reason. Real refusals carry a reason, as RefusalReasonTest checks, so
// these tables can pass only while equality between two RefusedName values leaves the reason out.
// Adding it to the comparison would fail every refused entry that has one.
ShapedName Refused(int number) { return RefusedName{number}; }
ShapedName Device(DeviceWord word, std::string option_text = "") { return DeviceName{word, std::move(option_text)}; }

class ShapeDosNameTest : public ::testing::TestWithParam<ShapeCase> {};

// Equality of the variant checks the kind of outcome as well as its content, so a device word
// taken for a file name fails even if the text agrees.
TEST_P(ShapeDosNameTest, ShapesAsExpected) { EXPECT_EQ(Shape(GetParam().name), GetParam().expected); }

// A name without a dot is split after eight characters: CONTROLFILE gives CONTROLF and ILE. A
// written dot fixes the split, so CONTROLFILE.TXT has eleven characters before it and is refused,
// while an extension that is too long is just cut, textfile to TEX. "ABCD:" has its colon in fifth
// place but is no device word, so it falls under the file name rules, which refuse the colon.
INSTANTIATE_TEST_SUITE_P(
    TheExamplesInBatch, ShapeDosNameTest,
    ::testing::Values(ShapeCase{"control.fil", Path("C:\\BATCH\\CONTROL.FIL")},
                      ShapeCase{"CONTROLFILE", Path("C:\\BATCH\\CONTROLF.ILE")},
                      ShapeCase{"x.textfile", Path("C:\\BATCH\\X.TEX")}, ShapeCase{"..\\x.txt", Path("C:\\X.TXT")},
                      ShapeCase{"CONTROLFILE.TXT", Refused(error::kBadFileName)},
                      ShapeCase{"A*.TXT", Refused(error::kBadFileName)}, ShapeCase{"LPT1:", Device(DeviceWord::Lpt1)},
                      ShapeCase{"PIPE:", Device(DeviceWord::Pipe)}, ShapeCase{"ABCD:", Refused(error::kBadFileName)}),
    NameOfShape);

// Device words match in either case, and the text after the colon is handed on as typed: commas,
// small letters and 200 characters pass, although a file name could hold none of these. In "LPT:"
// the colon comes fourth, and in "C:LPT1:" the drive pushes it to seventh, so both are judged as
// file names and refused.
INSTANTIATE_TEST_SUITE_P(
    DeviceWords, ShapeDosNameTest,
    ::testing::Values(ShapeCase{"KYBD:", Device(DeviceWord::Kybd)}, ShapeCase{"scrn:", Device(DeviceWord::Scrn)},
                      ShapeCase{"Cons:", Device(DeviceWord::Cons)},
                      ShapeCase{"com1:9600,N,8,1", Device(DeviceWord::Com1, "9600,N,8,1")},
                      ShapeCase{"COM2:", Device(DeviceWord::Com2)}, ShapeCase{"lpt2:", Device(DeviceWord::Lpt2)},
                      ShapeCase{"LPT3:x", Device(DeviceWord::Lpt3, "x")},
                      ShapeCase{"KYBD:" + std::string(200, 'o'), Device(DeviceWord::Kybd, std::string(200, 'o'))},
                      // Without the colon in fifth place a device word is a file name.
                      ShapeCase{"LPT1", Path("C:\\BATCH\\LPT1")}, ShapeCase{"LPT1X", Path("C:\\BATCH\\LPT1X")},
                      ShapeCase{"LPT:", Refused(error::kBadFileName)},
                      ShapeCase{"C:LPT1:", Refused(error::kBadFileName)}),
    NameOfShape);

// A drive without a backslash starts from that drive's current directory, so "C:" alone is
// C:\BATCH. From there ".." reaches the root and a second ".." is refused rather than ignored.
// Empty pieces are skipped, which makes A* the last piece of "A*\" and gets it refused, while the
// * in "*\x" passes because another piece follows it.
INSTANTIATE_TEST_SUITE_P(
    DrivesAndDirectories, ShapeDosNameTest,
    ::testing::Values(
        ShapeCase{"", Refused(error::kBadFileNameOrNumber)}, ShapeCase{"\\autoexec.bat", Path("C:\\AUTOEXEC.BAT")},
        ShapeCase{"/dir/sub/f.txt", Path("C:\\DIR\\SUB\\F.TXT")},
        ShapeCase{"sub/./f.txt", Path("C:\\BATCH\\SUB\\F.TXT")}, ShapeCase{"sub\\..\\f", Path("C:\\BATCH\\F")},
        ShapeCase{"c:\\x", Path("C:\\X")}, ShapeCase{"C:control.fil", Path("C:\\BATCH\\CONTROL.FIL")},
        ShapeCase{"e:x", Path("E:\\X")}, ShapeCase{"d:x", Refused(error::kDeviceUnavailable)},
        ShapeCase{"1:x", Refused(error::kDeviceUnavailable)},
        // An absolute name needs no current directory; the system refuses the drive.
        ShapeCase{"D:\\x", Path("D:\\X")}, ShapeCase{"C:", Path("C:\\BATCH")}, ShapeCase{".", Path("C:\\BATCH")},
        ShapeCase{"..", Path("C:\\")}, ShapeCase{"\\", Path("C:\\")}, ShapeCase{"..\\..", Refused(error::kBadFileName)},
        ShapeCase{"\\..\\x", Refused(error::kBadFileName)},
        ShapeCase{"EmptyPiecesNameNothing\\\\x\\", Path("C:\\BATCH\\EMPTYPIE.CES\\X")},
        ShapeCase{"*\\x", Path("C:\\BATCH\\*\\X")}, ShapeCase{"x\\A?", Refused(error::kBadFileName)},
        ShapeCase{"A*\\", Refused(error::kBadFileName)}),
    NameOfShape);

// Of the thirteen letters in "abcdefghijklm", eight make the name, three the extension, and the
// last two are dropped. A dot with nothing after it disappears, but a dot with nothing before it
// is refused. Blanks count as ordinary characters and are not trimmed. Bytes above 127 pass
// through unchanged, so just the letters a to z are raised to capitals.
INSTANTIATE_TEST_SUITE_P(EightDotThree, ShapeDosNameTest,
                         ::testing::Values(ShapeCase{"ABCDEFGH.TXT", Path("C:\\BATCH\\ABCDEFGH.TXT")},
                                           ShapeCase{"abcdefghijklm", Path("C:\\BATCH\\ABCDEFGH.IJK")},
                                           ShapeCase{"abc.defg", Path("C:\\BATCH\\ABC.DEF")},
                                           ShapeCase{"abc.", Path("C:\\BATCH\\ABC")},
                                           ShapeCase{"abcdefghi.txt", Refused(error::kBadFileName)},
                                           ShapeCase{"a.b.c", Refused(error::kBadFileName)},
                                           ShapeCase{".profile", Refused(error::kBadFileName)},
                                           ShapeCase{"...", Refused(error::kBadFileName)},
                                           ShapeCase{"sub\\...\\x", Refused(error::kBadFileName)},
                                           ShapeCase{"a b.t x", Path("C:\\BATCH\\A B.T X")},
                                           ShapeCase{" name ", Path("C:\\BATCH\\ NAME ")},
                                           ShapeCase{"\x84gypt\xE1.txt", Path("C:\\BATCH\\\x84GYPT\xE1.TXT")},
                                           ShapeCase{"a~1!#$%&'()-@^_`{}", Path("C:\\BATCH\\A~1!#$%&.'()")}),
                         NameOfShape);

// A refused byte spoils the name wherever it stands, in a directory piece as well as in the last
// one. The entry with a zero byte gives its length, 3, because a plain literal would end at the
// zero and test "a" instead. A colon is accepted after a one-character drive or a device word; in
// first or third place, or as a second colon, it is refused.
INSTANTIATE_TEST_SUITE_P(
    RefusedBytes, ShapeDosNameTest,
    ::testing::Values(ShapeCase{"a\"b", Refused(error::kBadFileName)}, ShapeCase{"a+b", Refused(error::kBadFileName)},
                      ShapeCase{"a,b", Refused(error::kBadFileName)}, ShapeCase{"a;b", Refused(error::kBadFileName)},
                      ShapeCase{"a<b", Refused(error::kBadFileName)}, ShapeCase{"a=b", Refused(error::kBadFileName)},
                      ShapeCase{"a>b", Refused(error::kBadFileName)}, ShapeCase{"a[b", Refused(error::kBadFileName)},
                      ShapeCase{"a]b", Refused(error::kBadFileName)}, ShapeCase{"a|b", Refused(error::kBadFileName)},
                      ShapeCase{"a\tb", Refused(error::kBadFileName)}, ShapeCase{"ab\n", Refused(error::kBadFileName)},
                      ShapeCase{std::string("a\0b", 3), Refused(error::kBadFileName)},
                      ShapeCase{"ab:c", Refused(error::kBadFileName)}, ShapeCase{"e:b:c", Refused(error::kBadFileName)},
                      ShapeCase{":x", Refused(error::kBadFileName)}, ShapeCase{"C:D:x", Refused(error::kBadFileName)},
                      ShapeCase{"sub+dir\\x", Refused(error::kBadFileName)}),
    NameOfShape);

// The drive byte is held to the name rules first, then to the letters A to Z, before
// anything is asked of the system: absolute and relative names alike.
INSTANTIATE_TEST_SUITE_P(DriveBytes, ShapeDosNameTest,
                         ::testing::Values(ShapeCase{"\x01:\\", Refused(error::kBadFileName)},
                                           ShapeCase{std::string("\0:\\x", 4), Refused(error::kBadFileName)},
                                           ShapeCase{"::\\", Refused(error::kBadFileName)},
                                           ShapeCase{"\":\\x", Refused(error::kBadFileName)},
                                           ShapeCase{"[:\\x", Refused(error::kBadFileName)},
                                           ShapeCase{"|:x", Refused(error::kBadFileName)},
                                           ShapeCase{"\x7F:\\x", Refused(error::kDeviceUnavailable)},
                                           ShapeCase{"1:\\X", Refused(error::kDeviceUnavailable)},
                                           ShapeCase{"*:\\A", Refused(error::kDeviceUnavailable)},
                                           ShapeCase{"@:\\x", Refused(error::kDeviceUnavailable)},
                                           ShapeCase{"\xE1:\\x", Refused(error::kDeviceUnavailable)},
                                           ShapeCase{" :\\x", Refused(error::kDeviceUnavailable)},
                                           ShapeCase{"a:\\x", Path("A:\\X")}, ShapeCase{"Z:\\x", Path("Z:\\X")},
                                           ShapeCase{"z:", Refused(error::kDeviceUnavailable)}),
                         NameOfShape);

// The lookup answers for whatever drive it is given, so a wrong question shows up in the list
// instead of being hidden by a refusal. The closing "e:x" proves that the recording works and that
// the drive arrives as a capital.
TEST(ShapeDosNameLookup, NeverAsksForTheDirectoryOfADriveThatIsNoLetter) {
  std::vector<char> asked;
  const auto lookup = [&](char drive) -> std::optional<std::string> {
    asked.push_back(drive);
    return "\\";
  };
  for (const std::string_view name : {"1:x", "*:x", "\x01:x", "::x", "@:", "e:x"}) ShapeDosName(name, 'C', lookup);
  EXPECT_EQ(asked, std::vector<char>{'E'});
}

// The full path of drive, directory and name holds at most 129 characters.
TEST(ShapeDosNameLength, AcceptsTheLongestPathAndRefusesOneCharacterMore) {
  std::string name;
  for (int i = 0; i < 13; ++i) name += "\\ABCDEFGH";
  // Thirteen pieces of nine characters make 117, and the drive adds two. "\ABCDEF.HI" is ten more,
  // which gives exactly 129; one letter more gives 130. Every piece keeps to eight and three, so
  // length alone can cause the refusal.
  ASSERT_EQ(std::string("C:").size() + name.size(), 119u);
  EXPECT_EQ(Shape(name + "\\ABCDEF.HI"), Path("C:" + name + "\\ABCDEF.HI"));
  EXPECT_EQ(Shape(name + "\\ABCDEFG.HI"), Refused(error::kBadFileName));
}

TEST(ShapeDosNameLength, CountsTheCurrentDirectoryToo) {
  const std::string deep(125, 'D');  // C:\\DDD... is 128 characters
  const auto lookup = [&](char) -> std::optional<std::string> { return "\\" + deep; };
  // The joining backslash and the "x" bring the 128 characters to 130, one past the limit,
  // although the name typed is a single letter.
  EXPECT_EQ(ShapeDosName("x", 'C', lookup), Refused(error::kBadFileName));
}

TEST(ShapeDosNameLookup, AsksForTheCurrentDirectoryOnlyOfARelativeName) {
  std::vector<char> asked;
  const auto lookup = [&](char drive) {
    asked.push_back(drive);
    return TestDirectories(drive);
  };
  // These four names are settled without a current directory: two start at a root, one is empty
  // and one is a device. D: is no drive in TestDirectories, yet its absolute name must not lead to
  // a question either.
  ShapeDosName("\\x", 'C', lookup);
  ShapeDosName("D:\\x", 'C', lookup);
  ShapeDosName("", 'C', lookup);
  ShapeDosName("LPT1:", 'C', lookup);
  EXPECT_TRUE(asked.empty());
  ShapeDosName("e:x", 'C', lookup);
  EXPECT_EQ(asked, std::vector<char>{'E'});
}

TEST(ShapeDosNameLookup, TakesTheCurrentDirectoryAsTheSystemGivesIt) {
  const auto lookup = [](char) -> std::optional<std::string> { return "\\_HIDDEN\\A_B_C.D"; };
  EXPECT_EQ(ShapeDosName("ctl.txt", 'C', lookup), Path("C:\\_HIDDEN\\A_B_C.D\\CTL.TXT"));
  // The ".." removes the last piece of the directory the lookup gave, A_B_C.D, and the new name is
  // joined to what remains.
  EXPECT_EQ(ShapeDosName("..\\up", 'C', lookup), Path("C:\\_HIDDEN\\UP"));
}

// Each refusal says why in words for the user; a name that breaks the 8.3 rule is
// told the rule.
struct ReasonCase {
  std::string name;
  int number;
  // A piece of text the reason must contain, not the whole reason, so the wording around it may
  // change. It is a view, so it must point to text that outlives the tests, as literals do.
  std::string_view reason_holds;
};

void PrintTo(const ReasonCase& reason_case, std::ostream* out) { *out << '"' << reason_case.name << '"'; }
std::string NameOfReason(const ::testing::TestParamInfo<ReasonCase>& info) {
  return quendravil::testing::CaseName(info.index, info.param.name);
}

class RefusalReasonTest : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(RefusalReasonTest, SaysWhy) {
  // Kept in a variable because get_if hands back a pointer into it, which the checks below still
  // use.
  const ShapedName shaped = Shape(GetParam().name);
  const auto* refused = std::get_if<RefusedName>(&shaped);
  // ASSERT rather than EXPECT: if the name was not refused, the pointer is null and the following
  // checks must not run.
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->error_number, GetParam().number);
  EXPECT_NE(refused->reason.find(GetParam().reason_holds), std::string_view::npos) << refused->reason;
}

// Wildcards in the last piece get a reason of their own instead of the 8.3 rule, although both
// kinds of refusal share one error number. The reason is thus the one thing that tells them apart.
INSTANTIATE_TEST_SUITE_P(Names, RefusalReasonTest,
                         ::testing::Values(ReasonCase{"", error::kBadFileNameOrNumber, "empty"},
                                           ReasonCase{"D:x.txt", error::kDeviceUnavailable, "no such drive"},
                                           ReasonCase{"\\..\\x.txt", error::kBadFileName, "above the root"},
                                           ReasonCase{"chapter11.txt", error::kBadFileName, kEightThreeRule},
                                           ReasonCase{"archive.tar.gz", error::kBadFileName, kEightThreeRule},
                                           ReasonCase{"a+b.txt", error::kBadFileName, kEightThreeRule},
                                           ReasonCase{".cache", error::kBadFileName, kEightThreeRule},
                                           ReasonCase{"A*.TXT", error::kBadFileName, "* and ?"},
                                           ReasonCase{[] {
                                                        std::string deep;
                                                        for (int i = 0; i < 70; ++i) deep += "A\\";
                                                        return deep + "X";
                                                      }(),
                                                      error::kBadFileName, "longer than 129"}),
                         NameOfReason);

TEST(RefusalReason, TheRuleIsOneSentenceThatNamesTheLimits) {
  // The search begins after the 13 characters of "chapter11.txt", so the dot inside the example is
  // not taken for a full stop. No dot may follow it.
  EXPECT_EQ(kEightThreeRule.find('.', kEightThreeRule.find("chapter11.txt") + 13), std::string_view::npos);
  EXPECT_NE(kEightThreeRule.find("at most 8 characters"), std::string_view::npos);
  EXPECT_NE(kEightThreeRule.find("at most 3 more"), std::string_view::npos);
}

struct ComponentCase {
  std::string component;
  // nullopt means that the piece cannot be shaped; an empty string is never expected as a result.
  std::optional<std::string> shape;
};

void PrintTo(const ComponentCase& component_case, std::ostream* out) { *out << '"' << component_case.component << '"'; }
std::string NameOfComponent(const ::testing::TestParamInfo<ComponentCase>& info) {
  return quendravil::testing::CaseName(info.index, info.param.component);
}

class ShapeComponentTest : public ::testing::TestWithParam<ComponentCase> {};

TEST_P(ShapeComponentTest, ShapesAsExpected) { EXPECT_EQ(ShapeComponent(GetParam().component), GetParam().shape); }

// One piece by itself, without drive or directory. "a*" passes here, so refusing a wildcard in the
// last piece is the work of ShapeDosName. "." and ".." give nullopt because they are steps within
// a path, not names; ShapeDosName has to deal with them before it shapes pieces.
INSTANTIATE_TEST_SUITE_P(HostNames, ShapeComponentTest,
                         ::testing::Values(ComponentCase{"Report.txt", "REPORT.TXT"},
                                           ComponentCase{"x.textfile", "X.TEX"},
                                           ComponentCase{"controlfile", "CONTROLF.ILE"},
                                           ComponentCase{"Documents", "DOCUMENT.S"}, ComponentCase{"a*", "A*"},
                                           ComponentCase{"archive.tar.gz", std::nullopt},
                                           ComponentCase{".cache", std::nullopt}, ComponentCase{"a+b", std::nullopt},
                                           ComponentCase{".", std::nullopt}, ComponentCase{"..", std::nullopt},
                                           ComponentCase{"", std::nullopt}),
                         NameOfComponent);

}  // namespace
}  // namespace quendravil::console
