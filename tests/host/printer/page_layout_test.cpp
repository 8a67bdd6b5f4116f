// The head's way over continuous forms: each stream below is laid out and the sheets
// that come out are compared glyph by glyph with what a line printer strikes.

#include "host/printer/page_layout.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quendravil::host {

void PrintTo(const PlacedGlyph& glyph, std::ostream* out) {
  *out << "line " << glyph.line << " column " << glyph.column << " code " << int(glyph.code);
}

namespace {

using Page = std::vector<PlacedGlyph>;

// The glyphs of `text` struck one after another on `line` from `column`.
Page Struck(int line, int column, std::string_view text) {
  Page glyphs;
  for (const char byte : text) glyphs.push_back({column++, line, static_cast<std::uint8_t>(byte)});
  return glyphs;
}

Page Join(std::initializer_list<Page> runs) {
  Page all;
  for (const Page& run : runs) all.insert(all.end(), run.begin(), run.end());
  return all;
}

std::vector<Page> Lay(std::string_view stream) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::vector<Page> pages;
  for (const PrintedPage& page : LayOutPages({bytes, stream.size()})) pages.push_back(page.glyphs);
  return pages;
}

std::string Lines(int count, std::string_view each) {
  std::string all;
  for (int i = 0; i < count; ++i) all += each;
  return all;
}

struct LayoutCase {
  const char* name;
  std::string stream;
  std::vector<Page> pages;
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class PageLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PageLayoutTest, StrikesEachGlyphAtItsCell) {
  const LayoutCase& c = GetParam();
  const std::vector<Page> pages = Lay(c.stream);
  ASSERT_EQ(pages.size(), c.pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i], c.pages[i]) << "page " << i + 1;
}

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
                     for (int line = 1; line <= 66; ++line) page.push_back({1, line, 'L'});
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
        LayoutCase{"TheBytesAfterEscapeAreGlyphs",
                   "\x1b"
                   "E"
                   "\x1b"
                   "-1x",
                   {Struck(1, 1, "E-1x")}},
        LayoutCase{"HighCodesAreGlyphs", "\xC9\xCD\xBB \x82\xFF", {Struck(1, 1, "\xC9\xCD\xBB \x82\xFF")}}),
    [](const auto& test) { return std::string(test.param.name); });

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
  std::string stream = "Title\r\n\tcol 9\b\b_\r\n" + k80 +
                       "wrap\f\x1b"
                       "E";
  for (int i = 0; i < 70; ++i) stream += "line " + std::to_string(i) + "\r\n";
  std::vector<PrintedPage> pages;
  PageLayout layout([&pages](const PrintedPage& page) { pages.push_back(page); });
  for (const char byte : stream) {
    const auto value = static_cast<std::uint8_t>(byte);
    layout.Feed({&value, 1});
  }
  layout.Finish();
  const std::vector<PrintedPage> whole =
      LayOutPages({reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()});
  EXPECT_EQ(pages, whole);
  EXPECT_EQ(whole.size(), 3u);
}

}  // namespace
}  // namespace quendravil::host
