#pragma once
// The printer stream as a line printer lays it on paper: 80 columns at 10 characters
// per inch, 66 lines a page at 6 lines per inch, continuous forms. This is the page
// model every rendered document is made from (a PDF, a raster, for a file or a
// printer): nothing here draws; the pages come out as lists of glyphs at their cells.
//
//   20h and above  a code page 437 glyph at the head's cell; the head moves right.
//                  A glyph that would fall past column 80 first takes a new line,
//                  as the printer's automatic line feed did.
//   CR             the head to column 1
//   LF             the paper one line on (the column stays); past line 66, a new page
//   FF             a new page, the head at column 1 of its first line
//   TAB            the head to the next multiple of 8 columns
//   BS             the head one column back, so the next glyph strikes over the last
//   other < 20h    nothing (ESC included: the bytes after it are glyphs like any)
//
// A page is handed on when the paper leaves it. The page in the printer at the end
// is handed on only if something was struck on it, so a stream that ends with a form
// feed leaves no blank sheet behind. A printer's job goes further: its document ends
// with the last page that shows a glyph, blank sheets before that page kept.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace quendravil::host {

struct PlacedGlyph {
  int column = 1;  // 1 to 80
  int line = 1;    // 1 to 66
  std::uint8_t code = 0x20;
  bool operator==(const PlacedGlyph&) const = default;
};

// Whether a code's glyph leaves the paper untouched (the space, and 255).
bool IsBlankGlyph(std::uint8_t code);

// The glyphs of one sheet, in the order they were struck.
struct PrintedPage {
  std::vector<PlacedGlyph> glyphs;
  // Something on it that shows.
  bool ShowsAGlyph() const;
  bool operator==(const PrintedPage&) const = default;
};

class PageLayout {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kLines = 66;
  static constexpr int kTabStop = 8;

  // What becomes of blank sheets that no sheet showing a glyph follows.
  enum class TrailingBlanks {
    Fed,      // handed on as the paper leaves them, as a printer feeds them (a file)
    Dropped,  // held until a sheet that shows something comes, else dropped (a job)
  };

  using PageSink = std::function<void(const PrintedPage&)>;

  explicit PageLayout(PageSink on_page, TrailingBlanks blanks = TrailingBlanks::Fed);

  void Feed(std::span<const std::uint8_t> bytes);
  // The end of the stream: the sheet in the printer, if anything is on it.
  void Finish();

  // A glyph that shows has been struck since the start.
  bool ShowedAGlyph() const { return showed_a_glyph_; }

 private:
  void NextLine();
  void NextPage();
  void HandOn(const PrintedPage& page);

  PageSink on_page_;
  TrailingBlanks blanks_;
  PrintedPage page_;
  int column_ = 0;  // 0-based; kColumns once the head has passed the last column
  int line_ = 0;
  int held_blanks_ = 0;
  bool showed_a_glyph_ = false;
};

// A whole stream's sheets at once, for callers that hold a short stream.
std::vector<PrintedPage> LayOutPages(std::span<const std::uint8_t> bytes,
                                     PageLayout::TrailingBlanks blanks = PageLayout::TrailingBlanks::Fed);

}  // namespace quendravil::host
