// The host-key table. Terminals send characters and escape sequences; libtermkey
// turns them into keys with modifiers; the tables below turn those into what the
// PC's keyboard reports. Where a PC key has several forms the BIOS gives one
// precedence, Alt over Ctrl over Shift, and so do the function keys here. Shift
// with a key of the cursor block reports the key itself, as on the PC.

#include "host/keys/key_table.h"

#include <array>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "console/scan_codes.h"
#include "console/upper_case.h"
#include "host/base/cp437.h"

namespace quendravil::host {
namespace {

using console::Keystroke;
using namespace console::scan_code;

constexpr int kShift = TERMKEY_KEYMOD_SHIFT;
constexpr int kAlt = TERMKEY_KEYMOD_ALT;
constexpr int kCtrl = TERMKEY_KEYMOD_CTRL;

struct SymbolRow {
  TermKeySym symbol;
  int modifiers;
  Keystroke keystroke;
};

constexpr Keystroke Char(std::uint8_t code) { return Keystroke::Character(code); }
constexpr Keystroke Scan(std::uint8_t code) { return Keystroke::Extended(code); }

constexpr SymbolRow kSymbolRows[] = {
    {TERMKEY_SYM_ENTER, 0, Char(13)},
    {TERMKEY_SYM_ENTER, kCtrl, Char(10)},
    {TERMKEY_SYM_TAB, 0, Char(9)},
    {TERMKEY_SYM_TAB, kShift, Scan(kShiftTab)},
    {TERMKEY_SYM_BACKSPACE, 0, Char(8)},
    {TERMKEY_SYM_ESCAPE, 0, Char(27)},
    {TERMKEY_SYM_UP, 0, Scan(kUp)},
    {TERMKEY_SYM_UP, kShift, Scan(kUp)},
    {TERMKEY_SYM_DOWN, 0, Scan(kDown)},
    {TERMKEY_SYM_DOWN, kShift, Scan(kDown)},
    {TERMKEY_SYM_LEFT, 0, Scan(kLeft)},
    {TERMKEY_SYM_LEFT, kShift, Scan(kLeft)},
    {TERMKEY_SYM_LEFT, kCtrl, Scan(kCtrlLeft)},
    {TERMKEY_SYM_RIGHT, 0, Scan(kRight)},
    {TERMKEY_SYM_RIGHT, kShift, Scan(kRight)},
    {TERMKEY_SYM_RIGHT, kCtrl, Scan(kCtrlRight)},
    // Home and End come as Find and Select in their vt220 form (ESC[1~, ESC[4~)
    // under terminal types whose terminfo calls them that, xterm's among them.
    {TERMKEY_SYM_HOME, 0, Scan(kHome)},
    {TERMKEY_SYM_HOME, kShift, Scan(kHome)},
    {TERMKEY_SYM_HOME, kCtrl, Scan(kCtrlHome)},
    {TERMKEY_SYM_FIND, 0, Scan(kHome)},
    {TERMKEY_SYM_FIND, kShift, Scan(kHome)},
    {TERMKEY_SYM_FIND, kCtrl, Scan(kCtrlHome)},
    {TERMKEY_SYM_END, 0, Scan(kEnd)},
    {TERMKEY_SYM_END, kShift, Scan(kEnd)},
    {TERMKEY_SYM_END, kCtrl, Scan(kCtrlEnd)},
    {TERMKEY_SYM_SELECT, 0, Scan(kEnd)},
    {TERMKEY_SYM_SELECT, kShift, Scan(kEnd)},
    {TERMKEY_SYM_SELECT, kCtrl, Scan(kCtrlEnd)},
    {TERMKEY_SYM_PAGEUP, 0, Scan(kPgUp)},
    {TERMKEY_SYM_PAGEUP, kShift, Scan(kPgUp)},
    {TERMKEY_SYM_PAGEUP, kCtrl, Scan(kCtrlPgUp)},
    {TERMKEY_SYM_PAGEDOWN, 0, Scan(kPgDn)},
    {TERMKEY_SYM_PAGEDOWN, kShift, Scan(kPgDn)},
    {TERMKEY_SYM_PAGEDOWN, kCtrl, Scan(kCtrlPgDn)},
    {TERMKEY_SYM_INSERT, 0, Scan(kIns)},
    {TERMKEY_SYM_INSERT, kShift, Scan(kIns)},
    {TERMKEY_SYM_DELETE, 0, Scan(kDel)},
    {TERMKEY_SYM_DELETE, kShift, Scan(kDel)},
    // The keypad in application mode: the keys it has with NumLock on.
    {TERMKEY_SYM_KPENTER, 0, Char(13)},
    {TERMKEY_SYM_KP0, 0, Char('0')},
    {TERMKEY_SYM_KP1, 0, Char('1')},
    {TERMKEY_SYM_KP2, 0, Char('2')},
    {TERMKEY_SYM_KP3, 0, Char('3')},
    {TERMKEY_SYM_KP4, 0, Char('4')},
    {TERMKEY_SYM_KP5, 0, Char('5')},
    {TERMKEY_SYM_KP6, 0, Char('6')},
    {TERMKEY_SYM_KP7, 0, Char('7')},
    {TERMKEY_SYM_KP8, 0, Char('8')},
    {TERMKEY_SYM_KP9, 0, Char('9')},
    {TERMKEY_SYM_KPPLUS, 0, Char('+')},
    {TERMKEY_SYM_KPMINUS, 0, Char('-')},
    {TERMKEY_SYM_KPMULT, 0, Char('*')},
    {TERMKEY_SYM_KPDIV, 0, Char('/')},
    {TERMKEY_SYM_KPPERIOD, 0, Char('.')},
    {TERMKEY_SYM_KPCOMMA, 0, Char(',')},
    {TERMKEY_SYM_KPEQUALS, 0, Char('=')},
};

// F1 to F12: the scan code plain and with Shift, Ctrl and Alt.
struct FunctionKeyRow {
  std::uint8_t plain;
  std::uint8_t shift;
  std::uint8_t ctrl;
  std::uint8_t alt;
};

constexpr std::array<FunctionKeyRow, 12> kFunctionKeyRows = {{
    {kF1, kShiftF1, kCtrlF1, kAltF1},
    {kF2, kShiftF2, kCtrlF2, kAltF2},
    {kF3, kShiftF3, kCtrlF3, kAltF3},
    {kF4, kShiftF4, kCtrlF4, kAltF4},
    {kF5, kShiftF5, kCtrlF5, kAltF5},
    {kF6, kShiftF6, kCtrlF6, kAltF6},
    {kF7, kShiftF7, kCtrlF7, kAltF7},
    {kF8, kShiftF8, kCtrlF8, kAltF8},
    {kF9, kShiftF9, kCtrlF9, kAltF9},
    {kF10, kShiftF10, kCtrlF10, kAltF10},
    {kF11, kShiftF11, kCtrlF11, kAltF11},
    {kF12, kShiftF12, kCtrlF12, kAltF12},
}};

// Alt with a letter reports the letter key's scan code; each row of the keyboard
// is a run of codes from its first letter.
struct LetterRow {
  std::string_view letters;
  std::uint8_t first_scan_code;
};

constexpr LetterRow kLetterRows[] = {{"QWERTYUIOP", kAltQ}, {"ASDFGHJKL", kAltA}, {"ZXCVBNM", kAltZ}};

// Alt with a key of the digit row: 1 to 9, 0, minus and equals.
constexpr std::string_view kDigitRow = "1234567890-=";
constexpr std::uint8_t kDigitRowFirstScanCode = kAlt1;

// Ctrl with a character that is not a letter.
struct CtrlRow {
  char32_t character;
  Keystroke keystroke;
};

constexpr CtrlRow kCtrlRows[] = {
    {U' ', Scan(kCtrl2)},  // the NUL byte of Ctrl-@, Ctrl-2 and Ctrl-Space
    {U'@', Scan(kCtrl2)}, {U'2', Scan(kCtrl2)}, {U'[', Char(27)}, {U'\\', Char(28)},
    {U']', Char(29)},     {U'^', Char(30)},     {U'_', Char(31)},
};

// libtermkey leaves fields unwritten for some sequences, so an enum field may hold
// any bit pattern: it is read as its underlying integer, never as the enum.
template <typename Enum>
std::underlying_type_t<Enum> RawValue(const Enum& field) {
  std::underlying_type_t<Enum> value;
  std::memcpy(&value, &field, sizeof value);
  return value;
}

std::optional<Keystroke> SymbolKey(const TermKeyKey& key) {
  const auto symbol = RawValue(key.code.sym);
  if (symbol <= TERMKEY_SYM_NONE || symbol >= TERMKEY_N_SYMS) return std::nullopt;
  for (const SymbolRow& row : kSymbolRows) {
    if (row.symbol == symbol && row.modifiers == key.modifiers) return row.keystroke;
  }
  return std::nullopt;
}

std::optional<Keystroke> FunctionKey(const TermKeyKey& key) {
  if (key.code.number < 1 || key.code.number > static_cast<int>(kFunctionKeyRows.size())) return std::nullopt;
  const FunctionKeyRow& row = kFunctionKeyRows[static_cast<std::size_t>(key.code.number - 1)];
  if (key.modifiers & kAlt) return Scan(row.alt);
  if (key.modifiers & kCtrl) return Scan(row.ctrl);
  if (key.modifiers & kShift) return Scan(row.shift);
  return Scan(row.plain);
}

std::optional<Keystroke> AltKey(char32_t character) {
  const char32_t upper = console::UpperCase(character);
  for (const LetterRow& row : kLetterRows) {
    for (std::size_t i = 0; i < row.letters.size(); ++i) {
      if (static_cast<char32_t>(row.letters[i]) == upper)
        return Scan(static_cast<std::uint8_t>(row.first_scan_code + i));
    }
  }
  const std::size_t digit = kDigitRow.find(static_cast<char>(character));
  if (character < 0x80 && digit != std::string_view::npos) {
    return Scan(static_cast<std::uint8_t>(kDigitRowFirstScanCode + digit));
  }
  return std::nullopt;
}

std::optional<Keystroke> CtrlKey(char32_t character) {
  const char32_t upper = console::UpperCase(character);
  if (upper >= U'A' && upper <= U'Z') return Char(static_cast<std::uint8_t>(upper - U'A' + 1));
  for (const CtrlRow& row : kCtrlRows) {
    if (row.character == character) return row.keystroke;
  }
  return std::nullopt;
}

std::optional<Keystroke> CharacterKey(const TermKeyKey& key) {
  // Shift is already in the character: 'X' comes as itself.
  const int modifiers = key.modifiers & ~kShift;
  if (key.code.codepoint < 0 || key.code.codepoint > 0x10FFFF) return std::nullopt;
  const char32_t character = static_cast<char32_t>(key.code.codepoint);
  if (modifiers == 0) {
    if (const std::optional<std::uint8_t> code = Cp437FromUnicode(character)) return Char(*code);
    return std::nullopt;
  }
  if (modifiers == kAlt) return AltKey(character);
  if (modifiers == kCtrl) return CtrlKey(character);
  return std::nullopt;
}

}  // namespace

std::optional<console::Keystroke> PcKeystroke(const TermKeyKey& key) {
  if ((key.modifiers & ~(kShift | kAlt | kCtrl)) != 0) return std::nullopt;
  switch (RawValue(key.type)) {
    case TERMKEY_TYPE_UNICODE:
      return CharacterKey(key);
    case TERMKEY_TYPE_KEYSYM:
      return SymbolKey(key);
    case TERMKEY_TYPE_FUNCTION:
      return FunctionKey(key);
    default:  // mouse, position and mode reports, unknown sequences
      return std::nullopt;
  }
}

}  // namespace quendravil::host
