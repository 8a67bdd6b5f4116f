// The head's way over continuous forms: each stream below is laid out and the sheets
// that come out are compared glyph by glyph (place, width, style) with what an ESC/P
// printer strikes.

#include "host/printer/page_layout.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace quendravil::host {

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it sits outside
// the unnamed namespace, with the glyph's own. The code is cast to int because a std::uint8_t
// would be streamed as a raw character, unreadable for control and high codes.
void PrintTo(const PlacedGlyph& glyph, std::ostream* out) {
  *out << "top " << glyph.top << " left " << glyph.left << " width " << glyph.width << " code " << int(glyph.code)
       << (glyph.bold ? " bold" : "") << (glyph.italic ? " italic" : "") << (glyph.underline ? " underline" : "");
}

namespace {

using Page = std::vector<PlacedGlyph>;

// Positions are whole units, so integer division truncates. Expected widths therefore multiply
// before they divide: kInch * 7 / 120 keeps the precision that kInch / 120 * 7 could lose.
constexpr int kInch = kUnitsPerInch;
constexpr int k10Cpi = kInch / 10;
constexpr int k6Lpi = kInch / 6;

// All flags default to off, so a case names just the ones it expects, as in {.bold = true,
// .underline = true}.
struct Style {
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

// The glyphs of `text` struck one after another, `width` apart, from `left` on the
// line whose top is `top`.
Page At(int top, int left, int width, std::string_view text, Style style = {}) {
  // Glyphs go in the order they are struck, and the pages are compared as vectors, so that order
  // is part of what each case expects.
  Page glyphs;
  for (const char byte : text) {
    // The glyph's braces take left before top, the reverse of this function's parameters; swapping
    // them would still compile. The cast is needed because a char may be signed, which makes codes
    // such as 0xC9 negative and the braces refuse the narrowing.
    glyphs.push_back({left, top, width, static_cast<std::uint8_t>(byte), style.bold, style.italic, style.underline});
    left += width;
  }
  return glyphs;
}

// The same at the power-on pitch and spacing, by line and column from 1.
Page Struck(int line, int column, std::string_view text) {
  // Line and column count from 1 while positions count from 0: Struck(3, 17, "C") puts the glyph
  // at top 2 * k6Lpi and left 16 * k10Cpi.
  return At((line - 1) * k6Lpi, (column - 1) * k10Cpi, k10Cpi, text);
}

// Keeps the runs in the order given, without sorting or merging. An overstrike needs this: for
// "AB\rC" both the A and the C stay, at the same place, with C after B.
Page Join(std::initializer_list<Page> runs) {
  Page all;
  for (const Page& run : runs) all.insert(all.end(), run.begin(), run.end());
  return all;
}

// Keeps just the glyphs of each sheet and lets its height go, so cases that turn on the form's
// length call LayOutPages themselves.
std::vector<Page> Lay(std::string_view stream) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::vector<Page> pages;
  // The span carries the stream's own length, so NUL bytes inside it reach the layout like any
  // others.
  for (const PrintedPage& page : LayOutPages({bytes, stream.size()})) pages.push_back(page.glyphs);
  return pages;
}

// Repeats `each` as it stands, so the caller supplies the line end: Lines(66, "\r\n") moves the
// head down 66 lines and strikes nothing.
std::string Lines(int count, std::string_view each) {
  std::string all;
  for (int i = 0; i < count; ++i) all += each;
  return all;
}

// One stream and the sheets it must give. The name also becomes the end of the test's name, so it
// must be unique within its suite and hold letters, digits and underscores only.
struct LayoutCase {
  const char* name;
  // A string literal turned into std::string stops at its first NUL, so streams holding one use
  // the s suffix or give a length. Literals are broken after an escape such as \x1b when the next
  // character is a hex digit (E, C, 4), which would otherwise be read as part of the escape.
  std::string stream;
  std::vector<Page> pages;
};

// Names the case in GoogleTest's messages instead of dumping its control bytes. It shares the
// unnamed namespace with LayoutCase, where the lookup by argument type finds it.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

// Holds no state. Both suites below are instantiated on it, so the one test body serves the plain
// text cases and the printer code cases alike.
class PageLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PageLayoutTest, StrikesEachGlyphAtItsCell) {
  const LayoutCase& c = GetParam();
  const std::vector<Page> pages = Lay(c.stream);
  // This has to stop the test rather than just record a failure: the loop indexes both lists by
  // one counter, and a missing sheet would make it read past the end.
  ASSERT_EQ(pages.size(), c.pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i], c.pages[i]) << "page " << i + 1;
}

// Exactly one full line at the power-on pitch: 80 characters of 1/10 inch reach the margin at 8
// inches.
const std::string k80(80, 'a');

INSTANTIATE_TEST_SUITE_P(
    Streams, PageLayoutTest,
    ::testing::Values(
        LayoutCase{"Empty", "", {}}, LayoutCase{"OneLine", "AB\r\n", {Struck(1, 1, "AB")}},
        LayoutCase{"CarriageReturnGoesBackToColumnOne", "AB\rC", {Join({Struck(1, 1, "AB"), Struck(1, 1, "C")})}},
        LayoutCase{"LineFeedAloneKeepsTheColumn", "AB\nC", {Join({Struck(1, 1, "AB"), Struck(2, 3, "C")})}},
        LayoutCase{"CrLfStartsTheNextLine",
                   "A\r\nB\r\n\r\nC",
                   {Join({Struck(1, 1, "A"), Struck(2, 1, "B"), Struck(4, 1, "C")})}},
        LayoutCase{"FormFeedStartsAPageAtColumnOne", "AB\fC", {Struck(1, 1, "AB"), Struck(1, 1, "C")}},
        LayoutCase{"NoSheetAfterTheLastFormFeed", "A\r\n\f", {Struck(1, 1, "A")}},
        LayoutCase{"NoSheetWhenOnlyControlsFollowTheLastFormFeed", "A\f\r\n\r\n\x1b", {Struck(1, 1, "A")}},
        LayoutCase{"ABlankSheetBetweenTwoFormFeedsIsKept", "A\f\fB", {Struck(1, 1, "A"), {}, Struck(1, 1, "B")}},
        LayoutCase{"AFormFeedFirstLeavesABlankSheet", "\fA", {{}, Struck(1, 1, "A")}},
        LayoutCase{"TabToTheNextMultipleOfEight",
                   "\tA\r\nABC\tB\r\nABCDEFGH\tC",
                   {Join({Struck(1, 9, "A"), Struck(2, 1, "ABC"), Struck(2, 9, "B"), Struck(3, 1, "ABCDEFGH"),
                          Struck(3, 17, "C")})}},
        LayoutCase{"BackspaceStrikesOverTheLastGlyph",
                   "Bold\b\b\b\bBold _\bu",
                   {Join({Struck(1, 1, "Bold"), Struck(1, 1, "Bold _"), Struck(1, 6, "u")})}},
        LayoutCase{"BackspaceAtColumnOneStays", "\b\bA", {Struck(1, 1, "A")}},
        LayoutCase{"EightyGlyphsFillOneLine", k80 + "\r\nB", {Join({Struck(1, 1, k80), Struck(2, 1, "B")})}},
        LayoutCase{"TheEightyFirstGlyphTakesANewLine", k80 + "b", {Join({Struck(1, 1, k80), Struck(2, 1, "b")})}},
        LayoutCase{
            "AHundredAndSixtyGlyphsMakeTwoLines", k80 + k80 + "\r\n", {Join({Struck(1, 1, k80), Struck(2, 1, k80)})}},
        LayoutCase{
            "BackspaceAtTheMarginStrikesColumnEighty", k80 + "\b_", {Join({Struck(1, 1, k80), Struck(1, 80, "_")})}},
        LayoutCase{"ATabPastTheMarginSendsTheNextGlyphToANewLine",
                   std::string(76, 'x') + "\tT",
                   {Join({Struck(1, 1, std::string(76, 'x')), Struck(2, 1, "T")})}},
        LayoutCase{"SixtySixLinesFillOneSheet", Lines(66, "L\r\n"), {[] {
                     Page page;
                     // Struck gives a page of one glyph here, and [0] takes that glyph out.
                     for (int line = 1; line <= 66; ++line) page.push_back(Struck(line, 1, "L")[0]);
                     return page;
                   }()}},
        LayoutCase{"TheSixtySeventhLineTopsTheNextSheet", Lines(66, "\r\n") + "X", {{}, Struck(1, 1, "X")}},
        LayoutCase{"AWrapOnTheLastLineTopsTheNextSheet",
                   Lines(65, "\r\n") + k80 + "Y",
                   {Struck(66, 1, k80), Struck(1, 1, "Y")}},
        LayoutCase{"OtherControlsAreNotDrawnAndMoveNothing",
                   std::string("\x00\x07", 2) + "A\x0b\x1f"
                                                "B",
                   {Struck(1, 1, "AB")}},
        LayoutCase{"TheCodesAreNotDrawn",
                   "\x1b"
                   "E"
                   "\x1b"
                   "-1x",
                   {At(0, 0, k10Cpi, "x", {.bold = true, .underline = true})}},
        LayoutCase{"HighCodesAreGlyphs", "\xC9\xCD\xBB \x82\xFF", {Struck(1, 1, "\xC9\xCD\xBB \x82\xFF")}}),
    [](const auto& test) { return std::string(test.param.name); });

// Each of these sets one flag; cases that expect several together spell the Style out. Bold is
// also what double strike (ESC G) is expected to give.
constexpr Style kBold{.bold = true};
constexpr Style kItalic{.italic = true};
constexpr Style kUnderline{.underline = true};

// The printer's own codes: consumed, and obeyed as the printer obeys them.
INSTANTIATE_TEST_SUITE_P(
    PrinterCodes, PageLayoutTest,
    ::testing::Values(
        LayoutCase{"OnlyTheLetterBetweenBoldOnAndOffIsBold",
                   "A\x1b"
                   "EB\x1b"
                   "FC",
                   {Join({Struck(1, 1, "A"), At(0, k10Cpi, k10Cpi, "B", kBold), Struck(1, 3, "C")})}},
        LayoutCase{
            "DoubleStrikeIsDrawnBold", "\x1bGa\x1bHb", {Join({At(0, 0, k10Cpi, "a", kBold), Struck(1, 2, "b")})}},
        LayoutCase{"Italic",
                   "\x1b"
                   "4a\x1b"
                   "5b",
                   {Join({At(0, 0, k10Cpi, "a", kItalic), Struck(1, 2, "b")})}},
        LayoutCase{"UnderlineRunsUnderTheSpaces",
                   "\x1b-1a b\x1b-0c",
                   {Join({At(0, 0, k10Cpi, "a b", kUnderline), Struck(1, 4, "c")})}},
        LayoutCase{"UnderlineTakesTheDigitsToo",
                   "\x1b-\x01"
                   "a\x1b-0b\x1b-9c",
                   {Join({At(0, 0, k10Cpi, "a", kUnderline), Struck(1, 2, "bc")})}},
        LayoutCase{"AHundredCondensedCharactersOnOneLineAt17Cpi",
                   "\x0f" + std::string(100, 'x'),
                   {At(0, 0, kInch * 7 / 120, std::string(100, 'x'))}},
        LayoutCase{"CondensedFromTwelveIsTwentyCpiUntilDc2",
                   "\x1bM\x1b\x0f"
                   "ab\x12"
                   "c",
                   {Join({At(0, 0, kInch / 20, "ab"), At(0, 2 * kInch / 20, kInch / 12, "c")})}},
        LayoutCase{"FifteenCpiHasNoCondensed",
                   "\x1bMa\x1bgb\x0f"
                   "c\x1bPd",
                   {Join({At(0, 0, kInch / 12, "a"), At(0, kInch / 12, kInch / 15, "bc"),
                          At(0, kInch / 12 + 2 * kInch / 15, kInch * 7 / 120, "d")})}},
        LayoutCase{"TheMarginHolds137CondensedCharacters",
                   "\x0f" + std::string(138, 'x'),
                   {Join({At(0, 0, kInch * 7 / 120, std::string(137, 'x')), At(k6Lpi, 0, kInch * 7 / 120, "x")})}},
        LayoutCase{"TheMarginHolds160CharactersAtTwentyCpi",
                   "\x1bM\x0f" + std::string(161, 'x'),
                   {Join({At(0, 0, kInch / 20, std::string(160, 'x')), At(k6Lpi, 0, kInch / 20, "x")})}},
        LayoutCase{
            "DoubleWidthTakesTwoColumns", "\x1bW1AB\x1bW0C", {Join({At(0, 0, 2 * k10Cpi, "AB"), Struck(1, 5, "C")})}},
        LayoutCase{"ShiftOutIsDoubleWidthToTheLinesEnd",
                   "\x0e"
                   "ab\r\nc\x1b\x0e"
                   "d\x14"
                   "e\r\n\x0e"
                   "f\x1bW0g",
                   {Join({At(0, 0, 2 * k10Cpi, "ab"), Struck(2, 1, "c"), At(k6Lpi, k10Cpi, 2 * k10Cpi, "d"),
                          Struck(2, 4, "e"), At(2 * k6Lpi, 0, 2 * k10Cpi, "f"), Struck(3, 3, "g")})}},
        LayoutCase{"MasterSelectSetsThemAllAtOnce",
                   "\x1b!\xC9"
                   "a\x1b!\x24"
                   "b\x1b!\x00"
                   "c"s,
                   {Join({At(0, 0, kInch / 12, "a", {.bold = true, .italic = true, .underline = true}),
                          At(0, kInch / 12, kInch * 7 / 60, "b"), At(0, kInch / 12 + kInch * 7 / 60, k10Cpi, "c")})}},
        LayoutCase{"EighthInchSpacing",
                   "\x1b"
                   "0a\r\nb\r\nc\r\n",
                   {Join({At(0, 0, k10Cpi, "a"), At(kInch / 8, 0, k10Cpi, "b"), At(kInch / 4, 0, k10Cpi, "c")})}},
        LayoutCase{
            "SpacingBackToASixth",
            "\x1b"
            "0a\r\n\x1b"
            "2b\r\nc",
            {Join({At(0, 0, k10Cpi, "a"), At(kInch / 8, 0, k10Cpi, "b"), At(kInch / 8 + k6Lpi, 0, k10Cpi, "c")})}},
        LayoutCase{"SpacingIn216thsTakesAnyByteAsItsValue",
                   "\x1b"
                   "3\x12"
                   "a\r\nb",
                   {Join({Struck(1, 1, "a"), At(18 * kInch / 216, 0, k10Cpi, "b")})}},
        LayoutCase{"SpacingIn72ths",
                   "\x1b"
                   "A\x06"
                   "a\r\nb",
                   {Join({Struck(1, 1, "a"), At(kInch / 12, 0, k10Cpi, "b")})}},
        LayoutCase{"SevenSeventySecondsSpacing",
                   "\x1b"
                   "1a\r\nb",
                   {Join({Struck(1, 1, "a"), At(7 * kInch / 72, 0, k10Cpi, "b")})}},
        LayoutCase{"SpacingIn360ths",
                   "\x1b+\x24"
                   "a\r\nb",
                   {Join({Struck(1, 1, "a"), At(kInch / 10, 0, k10Cpi, "b")})}},
        LayoutCase{"AFeedIn216thsKeepsTheColumn",
                   "a\x1bJ\x24"
                   "b",
                   {Join({Struck(1, 1, "a"), Struck(2, 2, "b")})}},
        LayoutCase{"ABitImageIsLeftBlank",
                   "A\x1bK\x06\x00"
                   "123456"
                   "B"s,
                   {Join({Struck(1, 1, "A"), Struck(1, 3, "B")})}},
        LayoutCase{"ABitImagePastTheMarginIsCut", "\x1bK\xE0\x01" + std::string(480, 'i') + "B", {Struck(2, 1, "B")}},
        LayoutCase{"AnUnknownCodeTakesOneByte", "\x1bzQ", {Struck(1, 1, "Q")}},
        LayoutCase{"AnEscapeLastDrawsNothing", "A\x1b", {Struck(1, 1, "A")}},
        LayoutCase{"AnEscapeAloneIsNoSheet", "\x1b", {}},
        LayoutCase{"ResetReturnsToThePowerOnSettings",
                   "\x1b"
                   "E\x1bM\x0f\x1b"
                   "0a\r\n\x1b@b\r\nc",
                   {Join({At(0, 0, kInch / 20, "a", kBold), At(kInch / 8, 0, k10Cpi, "b"),
                          At(kInch / 8 + k6Lpi, 0, k10Cpi, "c")})}},
        LayoutCase{"TabStopsAreEightCharactersAtThePitch", "\x1bM\ta", {At(0, 8 * kInch / 12, kInch / 12, "a")}},
        LayoutCase{"BackspaceGoesBackOneCharacterAtThePitch",
                   "\x0f"
                   "ab\b_",
                   {Join({At(0, 0, kInch * 7 / 120, "ab"), At(0, kInch * 7 / 120, kInch * 7 / 120, "_")})}}),
    [](const auto& test) { return std::string(test.param.name); });

// The lines used by the form length cases: each strikes one L in column one, so a glyph's top
// tells which line of its sheet it came on.
std::string Lines(int count) { return Lines(count, "L\r\n"); }

// ESC C: the form's length, so that a line feed past it and a form feed start the next
// sheet; the head's line becomes the form's top.
TEST(PageLayout, TheFormLengthMakesTheSheets) {
  const struct {
    const char* name;
    std::string stream;
    std::vector<PrintedPage> pages;
  } cases[] = {
      {"TwelveLinesAForm",
       "\x1b"
       "C\x0c" +
           Lines(13),
       {{[] {
           Page page;
           for (int line = 1; line <= 12; ++line) page.push_back(Struck(line, 1, "L")[0]);
           return page;
         }(),
         12 * k6Lpi},
        {Struck(1, 1, "L"), 12 * k6Lpi}}},
      {"LinesCountedAtTheSpacingInForce",
       "\x1b"
       "0\x1b"
       "C\x08" +
           Lines(9) +
           "\x1b"
           "2\x0c"
           "X",
       {{[] {
           Page page;
           for (int line = 0; line < 8; ++line) page.push_back(At(line * kInch / 8, 0, k10Cpi, "L")[0]);
           return page;
         }(),
         kInch},
        {At(0, 0, k10Cpi, "L"), kInch},
        {Struck(1, 1, "X"), kInch}}},
      {"TheHeadsLineBecomesTheTop",
       "Head\r\n\x1b"
       "C\x02"
       "a\r\nb\r\nc",
       {{Struck(1, 1, "Head"), k6Lpi},
        {Join({Struck(1, 1, "a"), Struck(2, 1, "b")}), 2 * k6Lpi},
        {Struck(1, 1, "c"), 2 * k6Lpi}}},
      {"BlankPaperAboveTheTopIsNoSheet",
       "\f\r\n  \r\n\x1b"
       "C\x02"
       "a",
       {{{}, PrintedPage::kStandardHeight}, {Struck(1, 1, "a"), 2 * k6Lpi}}},
      {"OutOfRangeIsIgnored",
       "\x1b"
       "C\x80" +
           Lines(2),
       {{Join({Struck(1, 1, "L"), Struck(2, 1, "L")}), PrintedPage::kStandardHeight}}},
      {"ResetGivesBackTheStandardForm",
       "\x1b"
       "C\x02\x1b@" +
           Lines(3),
       {{Join({Struck(1, 1, "L"), Struck(2, 1, "L"), Struck(3, 1, "L")}), PrintedPage::kStandardHeight}}},
      {"ResetBelowTheStandardFormsEndTopsTheNextSheet",
       "\x1b"
       "C\x7f" +
           Lines(70) + "\x1b@X",
       {{[] {
           Page page;
           for (int line = 1; line <= 70; ++line) page.push_back(At((line - 1) * k6Lpi, 0, k10Cpi, "L")[0]);
           return page;
         }(),
         127 * k6Lpi},
        {Struck(1, 1, "X"), PrintedPage::kStandardHeight}}},
  };
  for (const auto& c : cases) {
    // The cases share one test, so a failure would not otherwise say which stream it came from.
    SCOPED_TRACE(c.name);
    const std::vector<PrintedPage> pages =
        LayOutPages({reinterpret_cast<const std::uint8_t*>(c.stream.data()), c.stream.size()});
    // A wrong count ends the whole test, so the cases after this one are not run.
    ASSERT_EQ(pages.size(), c.pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(pages[i].glyphs, c.pages[i].glyphs) << "page " << i + 1;
      // The height is checked apart from the glyphs because a form length can be wrong while every
      // glyph still lands in its place.
      EXPECT_EQ(pages[i].height, c.pages[i].height) << "page " << i + 1;
    }
  }
}

// Each listed file starts from the power-on settings, whatever the last one set or
// left cut short; the head stays where the form-feed line left it.
TEST(PageLayout, AFileStartsFromThePowerOnSettings) {
  // Declared before the layout because the callback holds a reference to it, and it must outlive
  // every call.
  std::vector<PrintedPage> pages;
  PageLayout layout([&pages](const PrintedPage& page) { pages.push_back(page); });
  const auto feed = [&layout](std::string_view bytes) {
    layout.Feed({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  };
  // Leaves as much behind as it can: bold, underline, condensed and a two-line form, then a bit
  // image cut off in its header. ESC K takes a low and a high count byte, and just the low one (5)
  // is here. If that state survived, the b that comes next (98) would make the count 5 + 98 * 256
  // = 25093 and the rest would vanish as image data.
  feed(
      "\x1b"
      "E\x1b-1\x0f\x1b"
      "C\x02"
      "a\r\n\x1bK\x05");
  layout.StartFile();
  feed("bcdef\r\nL\r\nL\r\n");
  layout.Finish();
  ASSERT_EQ(pages.size(), 1u);
  // The a keeps the style and pitch it was struck with; what follows is plain and at 10 cpi.
  EXPECT_EQ(pages[0].glyphs, Join({At(0, 0, kInch * 7 / 120, "a", {.bold = true, .underline = true}),
                                   Struck(2, 1, "bcdef"), Struck(3, 1, "L"), Struck(4, 1, "L")}));
  EXPECT_EQ(pages[0].height, PrintedPage::kStandardHeight);
}

// Three spaces are all that is struck, and trailing blanks are asked to be dropped. Their
// underline is ink, though, so the sheet must still come out and count as showing something.
TEST(PageLayout, AnUnderlinedBlankShowsOnTheSheet) {
  const std::string stream = "\x1b-1   ";
  const std::vector<PrintedPage> pages = LayOutPages(
      {reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()}, PageLayout::TrailingBlanks::Dropped);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0].ShowsAGlyph());
}

// Sheets are handed over during Feed, not gathered until the end: the form feed releases the first
// one. B is already struck by then, but its sheet stays open until Finish.
TEST(PageLayout, ASheetIsHandedOnWhenThePaperLeavesIt) {
  std::vector<PrintedPage> pages;
  PageLayout layout([&pages](const PrintedPage& page) { pages.push_back(page); });
  const std::string first = "A\fB";
  layout.Feed({reinterpret_cast<const std::uint8_t*>(first.data()), first.size()});
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].glyphs, Struck(1, 1, "A"));
  layout.Finish();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].glyphs, Struck(1, 1, "B"));
}

TEST(PageLayout, AStreamFedByteByByteLaysOutAsOneFedWhole) {
  // Picks sequences that span several bytes or depend on the head's place: CR LF, a tab, two
  // backspaces that put the underscore over the space in "col 9", a wrap after 80 glyphs, and an
  // escape code.
  std::string stream = "Title\r\n\tcol 9\b\b_\r\n" + k80 +
                       "wrap\f\x1b"
                       "E";
  for (int i = 0; i < 70; ++i) stream += "line " + std::to_string(i) + "\r\n";
  std::vector<PrintedPage> pages;
  PageLayout layout([&pages](const PrintedPage& page) { pages.push_back(page); });
  for (const char byte : stream) {
    const auto value = static_cast<std::uint8_t>(byte);
    // The span points at a local that ends with this turn of the loop, so Feed has to be done with
    // the byte when it returns. Anything unfinished, such as an ESC waiting for its letter, must
    // be kept in the layout itself.
    layout.Feed({&value, 1});
  }
  layout.Finish();
  const std::vector<PrintedPage> whole =
      LayOutPages({reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()});
  EXPECT_EQ(pages, whole);
  // The comparison above would also hold if both ways gave no sheets or lost the same one, so the
  // count is pinned too.
  EXPECT_EQ(whole.size(), 3u);
}

}  // namespace
}  // namespace quendravil::host
