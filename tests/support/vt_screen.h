#pragma once
// A terminal emulator for tests: libvterm, set up as a real xterm-like terminal
// (UTF-8, its screen layer reset before the first byte), read back cell by cell.
// Rows and columns count from 1. Not thread-safe; PtyScreen guards one with a mutex.

#include <vterm.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/terminal/palette.h"

namespace quendravil::testing {

struct ScreenCell {
  char32_t code_point = U' ';         // U+0020 for an erased cell
  std::optional<std::uint8_t> cp437;  // the code page 437 code whose glyph this is
  host::Rgb foreground;               // resolved to RGB (the emulator's own palette for indices)
  host::Rgb background;
  std::optional<int> foreground_index;  // set when the colour came as an index (SGR 30-37, 38;5;n ...)
  std::optional<int> background_index;
  bool default_foreground = false;  // the terminal's default colour (no colour was set)
  bool default_background = false;
  bool bold = false;
  bool reverse = false;
  bool blink = false;  // SGR 5

  // A glyph other than a blank, in a colour other than its background's.
  bool ShowsText() const;
};

enum class CursorShape { Block, Underline, Bar };

struct CursorState {
  int row = 1;
  int column = 1;
  bool visible = true;
  CursorShape shape = CursorShape::Block;
  bool blinking = true;
};

class VtScreen {
 public:
  explicit VtScreen(int rows = 25, int columns = 80);
  ~VtScreen();
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  void Feed(std::string_view bytes);

  // What the terminal sends back: answers to queries (DSR, DA) and keys pressed.
  std::string TakeOutput();
  // A key as this terminal sends it (with its current modes, e.g. cursor keys in DECCKM).
  void PressKey(VTermKey key, VTermModifier modifiers = VTERM_MOD_NONE);
  // A character, e.g. U'c' with VTERM_MOD_CTRL for Ctrl-C.
  void PressChar(char32_t character, VTermModifier modifiers = VTERM_MOD_NONE);

  ScreenCell Cell(int row, int column) const;
  // The row as code page 437 bytes, '?' for a code point that is no glyph of it.
  std::string RowText(int row) const;
  // Every row as UTF-8, trailing blanks cut: for failure messages.
  std::string Dump() const;
  CursorState Cursor() const;
  int BellCount() const { return bell_count_; }

  int Rows() const;
  int Columns() const;
  void Resize(int rows, int columns);

 private:
  static int OnSetTermProp(VTermProp property, VTermValue* value, void* self);
  static int OnBell(void* self);

  VTerm* vterm_;
  VTermScreen* screen_;
  CursorState cursor_;
  int bell_count_ = 0;
};

// Function key n (1-12) for PressKey.
inline VTermKey FunctionKey(int n) { return static_cast<VTermKey>(VTERM_KEY_FUNCTION(n)); }

}  // namespace quendravil::testing
