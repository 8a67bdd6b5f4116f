// The host-key table. Terminals send characters and escape sequences; libtermkey
// turns them into keys with modifiers; the tables below turn those into what the
// PC's keyboard reports. Where a PC key has several forms the BIOS gives one
// precedence, Alt over Ctrl over Shift, and so do the function keys here. Shift
// with a key of the cursor block reports the key itself, as on the PC.

#include "host/key_table.h"

#include <array>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace quendravil::host {
namespace {

using console::Keystroke;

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
    {TERMKEY_SYM_TAB, kShift, Scan(15)},
    {TERMKEY_SYM_BACKSPACE, 0, Char(8)},
    {TERMKEY_SYM_ESCAPE, 0, Char(27)},
    {TERMKEY_SYM_UP, 0, Scan(72)},
    {TERMKEY_SYM_UP, kShift, Scan(72)},
    {TERMKEY_SYM_DOWN, 0, Scan(80)},
    {TERMKEY_SYM_DOWN, kShift, Scan(80)},
    {TERMKEY_SYM_LEFT, 0, Scan(75)},
    {TERMKEY_SYM_LEFT, kShift, Scan(75)},
    {TERMKEY_SYM_LEFT, kCtrl, Scan(115)},
    {TERMKEY_SYM_RIGHT, 0, Scan(77)},
    {TERMKEY_SYM_RIGHT, kShift, Scan(77)},
    {TERMKEY_SYM_RIGHT, kCtrl, Scan(116)},
    // Home and End come as Find and Select in their vt220 form (ESC[1~, ESC[4~)
    // under terminal types whose terminfo calls them that, xterm's among them.
    {TERMKEY_SYM_HOME, 0, Scan(71)},
    {TERMKEY_SYM_HOME, kShift, Scan(71)},
    {TERMKEY_SYM_HOME, kCtrl, Scan(119)},
    {TERMKEY_SYM_FIND, 0, Scan(71)},
    {TERMKEY_SYM_FIND, kShift, Scan(71)},
    {TERMKEY_SYM_FIND, kCtrl, Scan(119)},
    {TERMKEY_SYM_END, 0, Scan(79)},
    {TERMKEY_SYM_END, kShift, Scan(79)},
    {TERMKEY_SYM_END, kCtrl, Scan(117)},
    {TERMKEY_SYM_SELECT, 0, Scan(79)},
    {TERMKEY_SYM_SELECT, kShift, Scan(79)},
    {TERMKEY_SYM_SELECT, kCtrl, Scan(117)},
    {TERMKEY_SYM_PAGEUP, 0, Scan(73)},
    {TERMKEY_SYM_PAGEUP, kShift, Scan(73)},
    {TERMKEY_SYM_PAGEUP, kCtrl, Scan(132)},
    {TERMKEY_SYM_PAGEDOWN, 0, Scan(81)},
    {TERMKEY_SYM_PAGEDOWN, kShift, Scan(81)},
    {TERMKEY_SYM_PAGEDOWN, kCtrl, Scan(118)},
    {TERMKEY_SYM_INSERT, 0, Scan(82)},
    {TERMKEY_SYM_INSERT, kShift, Scan(82)},
    {TERMKEY_SYM_DELETE, 0, Scan(83)},
    {TERMKEY_SYM_DELETE, kShift, Scan(83)},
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
    {59, 84, 94, 104},
    {60, 85, 95, 105},
    {61, 86, 96, 106},
    {62, 87, 97, 107},
    {63, 88, 98, 108},
    {64, 89, 99, 109},
    {65, 90, 100, 110},
    {66, 91, 101, 111},
    {67, 92, 102, 112},
    {68, 93, 103, 113},
    {133, 135, 137, 139},
    {134, 136, 138, 140},
}};

// Alt with a letter reports the letter key's scan code; the rows of the keyboard
// run Q to P from 16, A to L from 30, Z to M from 44.
struct LetterRow {
  std::string_view letters;
  std::uint8_t first_scan_code;
};

constexpr LetterRow kLetterRows[] = {{"QWERTYUIOP", 16}, {"ASDFGHJKL", 30}, {"ZXCVBNM", 44}};

// Alt with a key of the digit row: 1 to 9, 0, minus and equals.
constexpr std::string_view kDigitRow = "1234567890-=";
constexpr std::uint8_t kDigitRowFirstScanCode = 120;

// Ctrl with a character that is not a letter.
struct CtrlRow {
  char32_t character;
  Keystroke keystroke;
};

constexpr CtrlRow kCtrlRows[] = {
    {U' ', Scan(3)},  // the NUL byte of Ctrl-@, Ctrl-2 and Ctrl-Space
    {U'@', Scan(3)},  {U'2', Scan(3)},  {U'[', Char(27)}, {U'\\', Char(28)},
    {U']', Char(29)}, {U'^', Char(30)}, {U'_', Char(31)},
};

// Code page 437, codes 128 to 255.
constexpr std::array<char32_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0,
};

char32_t ToUpper(char32_t character) {
  return character >= U'a' && character <= U'z' ? character - (U'a' - U'A') : character;
}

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
  const char32_t upper = ToUpper(character);
  for (const LetterRow& row : kLetterRows) {
    for (std::size_t i = 0; i < row.letters.size(); ++i) {
      if (static_cast<char32_t>(row.letters[i]) == upper) return Scan(static_cast<std::uint8_t>(row.first_scan_code + i));
    }
  }
  const std::size_t digit = kDigitRow.find(static_cast<char>(character));
  if (character < 0x80 && digit != std::string_view::npos) {
    return Scan(static_cast<std::uint8_t>(kDigitRowFirstScanCode + digit));
  }
  return std::nullopt;
}

std::optional<Keystroke> CtrlKey(char32_t character) {
  const char32_t upper = ToUpper(character);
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

std::optional<std::uint8_t> Cp437FromUnicode(char32_t code_point) {
  if (code_point >= 0x20 && code_point < 0x7F) return static_cast<std::uint8_t>(code_point);
  for (std::size_t i = 0; i < kCp437High.size(); ++i) {
    if (kCp437High[i] == code_point) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

}  // namespace quendravil::host
