#pragma once
// The scan codes of the PC's keys without a character: what the keyboard reports
// with a NUL, PollKey hands on as the second byte of its two, and the line editor
// acts on. Names are the keys as the README's key table writes them (Ctrl-Left is
// kCtrlLeft, Alt-F1 kAltF1). The codes follow the PC keyboard's layout, so a row of
// keys is a run of codes: Alt-Q to Alt-P, F1 to F10, Shift-F1 to Alt-F10.

#include <cstdint>

namespace quendravil::console::scan_code {

using ScanCode = std::uint8_t;

// The NUL byte: Ctrl-@, Ctrl-2 and Ctrl-Space.
inline constexpr ScanCode kCtrl2 = 3;
inline constexpr ScanCode kShiftTab = 15;

// Alt with a letter: the letter key's own code, row by row.
inline constexpr ScanCode kAltQ = 16;
inline constexpr ScanCode kAltW = 17;
inline constexpr ScanCode kAltE = 18;
inline constexpr ScanCode kAltR = 19;
inline constexpr ScanCode kAltT = 20;
inline constexpr ScanCode kAltY = 21;
inline constexpr ScanCode kAltU = 22;
inline constexpr ScanCode kAltI = 23;
inline constexpr ScanCode kAltO = 24;
inline constexpr ScanCode kAltP = 25;
inline constexpr ScanCode kAltA = 30;
inline constexpr ScanCode kAltS = 31;
inline constexpr ScanCode kAltD = 32;
inline constexpr ScanCode kAltF = 33;
inline constexpr ScanCode kAltG = 34;
inline constexpr ScanCode kAltH = 35;
inline constexpr ScanCode kAltJ = 36;
inline constexpr ScanCode kAltK = 37;
inline constexpr ScanCode kAltL = 38;
inline constexpr ScanCode kAltZ = 44;
inline constexpr ScanCode kAltX = 45;
inline constexpr ScanCode kAltC = 46;
inline constexpr ScanCode kAltV = 47;
inline constexpr ScanCode kAltB = 48;
inline constexpr ScanCode kAltN = 49;
inline constexpr ScanCode kAltM = 50;

inline constexpr ScanCode kF1 = 59;
inline constexpr ScanCode kF2 = 60;
inline constexpr ScanCode kF3 = 61;
inline constexpr ScanCode kF4 = 62;
inline constexpr ScanCode kF5 = 63;
inline constexpr ScanCode kF6 = 64;
inline constexpr ScanCode kF7 = 65;
inline constexpr ScanCode kF8 = 66;
inline constexpr ScanCode kF9 = 67;
inline constexpr ScanCode kF10 = 68;

// The cursor block; with Shift each reports itself.
inline constexpr ScanCode kHome = 71;
inline constexpr ScanCode kUp = 72;
inline constexpr ScanCode kPgUp = 73;
inline constexpr ScanCode kLeft = 75;
inline constexpr ScanCode kRight = 77;
inline constexpr ScanCode kEnd = 79;
inline constexpr ScanCode kDown = 80;
inline constexpr ScanCode kPgDn = 81;
inline constexpr ScanCode kIns = 82;
inline constexpr ScanCode kDel = 83;

inline constexpr ScanCode kShiftF1 = 84;
inline constexpr ScanCode kShiftF2 = 85;
inline constexpr ScanCode kShiftF3 = 86;
inline constexpr ScanCode kShiftF4 = 87;
inline constexpr ScanCode kShiftF5 = 88;
inline constexpr ScanCode kShiftF6 = 89;
inline constexpr ScanCode kShiftF7 = 90;
inline constexpr ScanCode kShiftF8 = 91;
inline constexpr ScanCode kShiftF9 = 92;
inline constexpr ScanCode kShiftF10 = 93;
inline constexpr ScanCode kCtrlF1 = 94;
inline constexpr ScanCode kCtrlF2 = 95;
inline constexpr ScanCode kCtrlF3 = 96;
inline constexpr ScanCode kCtrlF4 = 97;
inline constexpr ScanCode kCtrlF5 = 98;
inline constexpr ScanCode kCtrlF6 = 99;
inline constexpr ScanCode kCtrlF7 = 100;
inline constexpr ScanCode kCtrlF8 = 101;
inline constexpr ScanCode kCtrlF9 = 102;
inline constexpr ScanCode kCtrlF10 = 103;
inline constexpr ScanCode kAltF1 = 104;
inline constexpr ScanCode kAltF2 = 105;
inline constexpr ScanCode kAltF3 = 106;
inline constexpr ScanCode kAltF4 = 107;
inline constexpr ScanCode kAltF5 = 108;
inline constexpr ScanCode kAltF6 = 109;
inline constexpr ScanCode kAltF7 = 110;
inline constexpr ScanCode kAltF8 = 111;
inline constexpr ScanCode kAltF9 = 112;
inline constexpr ScanCode kAltF10 = 113;

// Ctrl-PrtSc: no terminal key gives it, yet it stays in the set PollKey reports.
inline constexpr ScanCode kCtrlPrtSc = 114;
inline constexpr ScanCode kCtrlLeft = 115;
inline constexpr ScanCode kCtrlRight = 116;
inline constexpr ScanCode kCtrlEnd = 117;
inline constexpr ScanCode kCtrlPgDn = 118;
inline constexpr ScanCode kCtrlHome = 119;

// Alt with the digit row: 1 to 9, 0, minus, equals.
inline constexpr ScanCode kAlt1 = 120;
inline constexpr ScanCode kAlt2 = 121;
inline constexpr ScanCode kAlt3 = 122;
inline constexpr ScanCode kAlt4 = 123;
inline constexpr ScanCode kAlt5 = 124;
inline constexpr ScanCode kAlt6 = 125;
inline constexpr ScanCode kAlt7 = 126;
inline constexpr ScanCode kAlt8 = 127;
inline constexpr ScanCode kAlt9 = 128;
inline constexpr ScanCode kAlt0 = 129;
inline constexpr ScanCode kAltMinus = 130;
inline constexpr ScanCode kAltEquals = 131;

inline constexpr ScanCode kCtrlPgUp = 132;

// F11 and F12 came late to the PC and were given codes after all the others.
inline constexpr ScanCode kF11 = 133;
inline constexpr ScanCode kF12 = 134;
inline constexpr ScanCode kShiftF11 = 135;
inline constexpr ScanCode kShiftF12 = 136;
inline constexpr ScanCode kCtrlF11 = 137;
inline constexpr ScanCode kCtrlF12 = 138;
inline constexpr ScanCode kAltF11 = 139;
inline constexpr ScanCode kAltF12 = 140;

}  // namespace quendravil::console::scan_code
