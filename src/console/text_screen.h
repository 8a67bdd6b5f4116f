#pragma once
// The PC colour text screen: 25 rows of 80 cells, one cursor, the current colours
// and the TextWindow, the band of rows to which printing, scrolling and clearing
// are confined. All of it is the program's global screen state: each screen of the
// program starts from what the one before left.
//
// Rows and columns count from 1. The cursor's column 81 (41 on a 40-column display)
// is the pending position taken after a character lands in the last column.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "console/display.h"
#include "console/run_time_error.h"

namespace quendravil::console {

struct ScreenOptions {
  int columns = 80;                         // 40 for a display found in a 40-column mode
  bool monochrome = false;                  // the display shows no colours: backgrounds keep only reverse video
  TextOutput* redirected_output = nullptr;  // standard output is not the console
  std::function<void()> ring_bell;          // code 7; defaults to the display's bell
};

class TextScreen {
 public:
  TextScreen(Display& display, ScreenOptions options = {});

  // The six operations the program draws with.
  void ClearWindow();
  void SetCursor(int row, int column, Where where = Where::current());
  void SetColours(int foreground, Where where = Where::current());
  void SetColours(int foreground, int background, int border, Where where = Where::current());
  void SetTextWindow(int top_row, int bottom_row, Where where = Where::current());
  void PrintText(std::string_view text, bool line_end);
  void PrintNumber(float value);

  // For line entry: the cursor's cell, glyphs stored without interpreting control
  // codes (wrapping and scrolling as printed text does), the visible cursor, the bell.
  int CursorRow() const { return image_.cursor_row; }
  int CursorColumn() const { return image_.cursor_column; }
  void PlaceCursor(int row, int column);  // no checks: line entry keeps inside the screen
  void PutGlyph(std::uint8_t character);  // printing one byte as its glyph (pending, store, advance)
  void NewLine();
  void ShowCursor(CursorShape shape);
  void HideCursor();
  void RingBell();
  long ScrollCount() const { return scroll_count_; }  // grows by one for every scroll of the window

  // The key-label row on row 25 (Ctrl-T of line entry).
  void ShowKeyLabels(bool shown);
  bool KeyLabelsShown() const { return key_labels_shown_; }

  // Console text (teletype), used by the error report and the end of the program:
  // characters keep the colours of the cells they land in, "\r" and "\n" move the
  // cursor, a line feed on row 25 scrolls the whole screen whatever the window.
  // Goes to standard output when that is redirected.
  void WriteConsoleText(std::string_view text);

  // State, for the end sequence and for tests.
  const ScreenImage& Image() const { return image_; }
  int Foreground() const { return foreground_; }
  int Background() const { return background_; }
  int Border() const { return border_; }
  std::uint8_t Attribute() const { return attribute_; }
  int WindowTop() const { return window_top_; }
  int WindowBottom() const { return window_bottom_; }
  int Columns() const { return image_.columns; }

 private:
  void ShowGlyph(std::uint8_t character);
  void DoControl(std::uint8_t code);
  void ApplyFitRule(std::size_t length);
  void PrintItem(std::string_view item, bool line_end);
  void AdvanceLine();
  void ScrollWindow();
  void FillRow(int row, std::uint8_t attribute);
  void DrawKeyLabels();
  void CheckCursor(int row, int column, const Where& where) const;
  void TeletypeLineFeed();
  void StreamItem(std::string_view item, bool line_end);
  void StreamCount(std::uint8_t byte);
  bool Redirected() const { return options_.redirected_output != nullptr; }
  int PendingColumn() const { return image_.columns + 1; }

  Display& display_;
  ScreenOptions options_;
  ScreenImage image_;
  int foreground_ = 7;
  int background_ = 0;
  int border_ = 0;
  std::uint8_t attribute_ = 0x07;
  int window_top_ = 1;
  int window_bottom_ = 24;
  bool key_labels_shown_ = false;
  long scroll_count_ = 0;

  // Console text writes at its own position, which may lie below the cursor (see
  // text_screen.cpp); it carries on from there while nothing else moved the cursor.
  bool teletype_continues_ = false;
  int teletype_row_ = 1;
  int teletype_column_ = 1;

  // The column that redirected standard output has reached, for the fit rule.
  int stream_column_ = 1;
};

}  // namespace quendravil::console
