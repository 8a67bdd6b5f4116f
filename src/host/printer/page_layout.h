#pragma once
// The printer stream as an ESC/P dot-matrix printer lays it on paper: continuous
// forms, 8 inches of print line, the printer's own codes read by escp_reader.h and
// obeyed, every other byte moving the head or striking a glyph. This is the page model
// every rendered document is made from (a PDF, a raster, for a file or a printer):
// nothing here draws; the pages come out as lists of glyphs at their places, each
// with its width and its style.
//
//   20h and above  a code page 437 glyph at the head, one character wide at the
//                  pitch in force; the head moves right by that width. A glyph that
//                  would pass the right margin (8 in) first takes a new line, as the
//                  printer's automatic line feed did: 80 columns at 10 cpi, 96 at 12,
//                  120 at 15, 137 condensed, 160 condensed from 12.
//   CR             the head to the left margin
//   LF             the paper one line on at the line spacing in force (the column
//                  stays); past the form's length, the top of the next form
//   FF             the top of the next form, the head at the left margin
//   TAB            the head to the next multiple of 8 characters at the pitch
//   BS             the head one character back, so the next glyph strikes over the last
//   the codes      escp_codes.h: the style, pitch, width, spacing and form length
//                  change; a bit image moves the head over its width and draws nothing
//   other < 20h    nothing
//
// Each form is a sheet of its own: 66 lines at 1/6 in (11 in) from the power-on
// state, or what ESC C sets (n lines at the spacing in force, the current line
// becoming the form's top, as the printer takes it). ESC @ and the start of a
// listed file (StartFile) return every setting to the power-on state; the head
// stays where it is.
//
// A page is handed on when the paper leaves it. The page in the printer at the end
// is handed on only if something was struck on it, so a stream that ends with a form
// feed leaves no blank sheet behind. A printer's job goes further: its document ends
// with the last page that shows a glyph, blank sheets before that page kept.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "host/printer/escp_reader.h"

namespace quendravil::host {

// Places on the form in 1/4320 inch: every pitch, line spacing and image density of
// the printer is a whole number of them.
inline constexpr int kUnitsPerInch = 4320;

struct PlacedGlyph {
  int left = 0;                    // from the form's left edge, where the print line starts
  int top = 0;                     // the top of the glyph's line, from the form's top
  int width = kUnitsPerInch / 10;  // the advance at the pitch in force
  std::uint8_t code = 0x20;
  bool bold = false;  // emphasized or double-strike
  bool italic = false;
  bool underline = false;  // a continuous line under the glyph's whole width
  bool operator==(const PlacedGlyph&) const = default;
};

// Whether a code's glyph leaves the paper untouched (the space, and 255).
bool IsBlankGlyph(std::uint8_t code);

// The glyphs of one form, in the order they were struck.
struct PrintedPage {
  static constexpr int kStandardHeight = 11 * kUnitsPerInch;  // 66 lines at 1/6 in

  std::vector<PlacedGlyph> glyphs;
  int height = kStandardHeight;  // the form's length
  // Something on it that shows (an underline included).
  bool ShowsAGlyph() const;
  bool operator==(const PrintedPage&) const = default;
};

// One stretch of underline: the glyphs that follow one another on a line, each
// underlined, under one unbroken line from the first one's left edge to the last
// one's right, as the printer's head drew it.
struct UnderlineStretch {
  int top = 0;  // the line's, as the glyphs'
  int from = 0;
  int to = 0;
};
// The stretches under `glyphs`, in the order they were struck.
std::vector<UnderlineStretch> UnderlineStretches(std::span<const PlacedGlyph> glyphs);

class PageLayout {
 public:
  static constexpr int kLineWidth = 8 * kUnitsPerInch;  // the right margin
  static constexpr int kTabStop = 8;                    // characters

  // What becomes of blank sheets that no sheet showing a glyph follows.
  enum class TrailingBlanks {
    Fed,      // handed on as the paper leaves them, as a printer feeds them (a file)
    Dropped,  // held until a sheet that shows something comes, else dropped (a job)
  };

  using PageSink = std::function<void(const PrintedPage&)>;

  explicit PageLayout(PageSink on_page, TrailingBlanks blanks = TrailingBlanks::Fed);

  void Feed(std::span<const std::uint8_t> bytes);
  // A listed file starts: the printer's settings as at power on, a code the last
  // file cut short forgotten.
  void StartFile();
  // The end of the stream: the sheet in the printer, if anything is on it.
  void Finish();

  // A glyph that shows has been struck since the start.
  bool ShowedAGlyph() const { return showed_a_glyph_; }

 private:
  // What ESC @ returns to.
  struct Settings {
    int pitch_cpi = 10;  // 10, 12 or 15
    bool condensed = false;
    bool bold = false;
    bool double_strike = false;
    bool italic = false;
    bool underline = false;
    bool double_width = false;       // ESC W, ESC !
    bool double_width_line = false;  // SO: to the end of the line
    int line_spacing = kUnitsPerInch / 6;
    int form_height = PrintedPage::kStandardHeight;
  };

  void Take(const EscpEvent& event);
  void Strike(std::uint8_t code);
  void Move(std::uint8_t control);
  void Obey(EscpCommand command, std::uint8_t parameter);
  void SetFormLength(std::uint8_t lines);
  // The width of one character at the pitch, with and without double width.
  int CharacterWidth() const;
  int Advance() const;
  void FeedPaper(int distance);
  void NextLine();
  void NextPage();
  void HandOn(const PrintedPage& page);

  PageSink on_page_;
  TrailingBlanks blanks_;
  EscpReader reader_;
  Settings settings_;
  PrintedPage page_;
  int x_ = 0;                     // the head, across; kLineWidth at most
  int y_ = 0;                     // the top of the head's line on the form
  std::vector<int> held_blanks_;  // the heights of blank sheets not yet handed on
  bool showed_a_glyph_ = false;
};

// A whole stream's sheets at once, for callers that hold a short stream.
std::vector<PrintedPage> LayOutPages(std::span<const std::uint8_t> bytes,
                                     PageLayout::TrailingBlanks blanks = PageLayout::TrailingBlanks::Fed);

}  // namespace quendravil::host
