// libvterm reports the cursor's visibility and shape only through settermprop, and
// reports it once at the reset; so the callbacks are set before vterm_screen_reset.

#include "support/vt_screen.h"

#include "host/base/cp437.h"

namespace quendravil::testing {
namespace {

// Takes the colour by value because the libvterm call rewrites it in place: Cell still needs the
// original afterwards to tell an indexed or default colour from an RGB one.
host::Rgb ToRgb(const VTermScreen* screen, VTermColor colour) {
  vterm_screen_convert_color_to_rgb(screen, &colour);
  return {colour.rgb.red, colour.rgb.green, colour.rgb.blue};
}

std::optional<int> IndexOf(const VTermColor& colour) {
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return std::nullopt;
}

}  // namespace

// The comparison is of resolved RGB, so text counts as hidden even when an index names one side
// and a direct RGB value the other.
bool ScreenCell::ShowsText() const { return code_point != U' ' && code_point != U'\u00A0' && foreground != background; }

VtScreen::VtScreen(int rows, int columns) : vterm_(vterm_new(rows, columns)) {
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  // libvterm keeps the pointer to this table and not a copy, so the table must outlive every
  // VtScreen; being static, it serves them all.
  static const VTermScreenCallbacks kCallbacks = [] {
    VTermScreenCallbacks wanted{};
    wanted.settermprop = &VtScreen::OnSetTermProp;
    wanted.bell = &VtScreen::OnBell;
    return wanted;
  }();
  // `this` comes back as `self` in the callbacks, so the object has to stay at its address; the
  // deleted copy operations keep it there.
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  vterm_screen_reset(screen_, 1);
}

// Frees the screen layer too: screen_ belongs to vterm_ and must not be freed separately.
VtScreen::~VtScreen() { vterm_free(vterm_); }

void VtScreen::Feed(std::string_view bytes) { vterm_input_write(vterm_, bytes.data(), bytes.size()); }

// Reading drains libvterm's buffer, so each byte is returned once. With 600 bytes waiting, the
// loop takes 256, 256 and 88, then a count of 0 ends it.
std::string VtScreen::TakeOutput() {
  std::string output;
  char buffer[256];
  while (std::size_t count = vterm_output_read(vterm_, buffer, sizeof buffer)) output.append(buffer, count);
  return output;
}

// Nothing is returned here: the key's bytes join libvterm's output, where TakeOutput collects
// them.
void VtScreen::PressKey(VTermKey key, VTermModifier modifiers) { vterm_keyboard_key(vterm_, key, modifiers); }

void VtScreen::PressChar(char32_t character, VTermModifier modifiers) {
  vterm_keyboard_unichar(vterm_, static_cast<std::uint32_t>(character), modifiers);
}

ScreenCell VtScreen::Cell(int row, int column) const {
  VTermScreenCell cell{};
  // libvterm counts from 0, so (1, 1) becomes {0, 0}. A position off the screen leaves the zeroed
  // cell, which reads as a blank.
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  ScreenCell read;
  read.code_point = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  read.cp437 = host::Cp437FromGlyph(read.code_point);
  read.foreground = ToRgb(screen_, cell.fg);
  read.background = ToRgb(screen_, cell.bg);
  read.foreground_index = IndexOf(cell.fg);
  read.background_index = IndexOf(cell.bg);
  read.default_foreground = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg);
  read.default_background = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
  read.bold = cell.attrs.bold != 0;
  read.reverse = cell.attrs.reverse != 0;
  read.blink = cell.attrs.blink != 0;
  return read;
}

std::string VtScreen::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= Columns(); ++column) {
    const auto code = Cell(row, column).cp437;
    // One byte for every column, so column c is at index c - 1 whatever the glyph's length in
    // UTF-8.
    text += code ? static_cast<char>(*code) : '?';
  }
  return text;
}

std::string VtScreen::Dump() const {
  std::string dump;
  for (int row = 1; row <= Rows(); ++row) {
    std::string line;
    // The cast keeps codes from 0x80 up from turning negative where char is signed.
    for (char code : RowText(row)) line += host::Cp437Utf8(static_cast<std::uint8_t>(code));
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    dump += line + "\n";
  }
  return dump;
}

CursorState VtScreen::Cursor() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  // Visibility, blinking and shape come from what OnSetTermProp stored; the position is asked of
  // libvterm now, as no callback records it.
  CursorState cursor = cursor_;
  cursor.row = position.row + 1;
  cursor.column = position.col + 1;
  return cursor;
}

int VtScreen::Rows() const {
  int rows = 0, columns = 0;
  vterm_get_size(vterm_, &rows, &columns);
  return rows;
}

int VtScreen::Columns() const {
  int rows = 0, columns = 0;
  vterm_get_size(vterm_, &rows, &columns);
  return columns;
}

void VtScreen::Resize(int rows, int columns) { vterm_set_size(vterm_, rows, columns); }

int VtScreen::OnSetTermProp(VTermProp property, VTermValue* value, void* self) {
  CursorState& cursor = static_cast<VtScreen*>(self)->cursor_;
  switch (property) {
    case VTERM_PROP_CURSORVISIBLE:
      cursor.visible = value->boolean != 0;
      break;
    case VTERM_PROP_CURSORBLINK:
      cursor.blinking = value->boolean != 0;
      break;
    case VTERM_PROP_CURSORSHAPE:
      cursor.shape = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorShape::Underline
                     : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::Bar
                                                                        : CursorShape::Block;
      break;
    default:
      break;
  }
  return 1;
}

int VtScreen::OnBell(void* self) {
  ++static_cast<VtScreen*>(self)->bell_count_;
  return 1;
}

}  // namespace quendravil::testing
