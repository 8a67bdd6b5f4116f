#pragma once
// The control codes of the ESC/P family of dot-matrix printers (the 9- and 24-pin
// printers of the DOS era, in what they share), as the page renderer reads them: what
// each code means, and how many bytes after it belong to it. A code is consumed
// whole, never drawn; the bytes after an unknown ESC x print.
//
// Parameter shapes:
//   fixed        a fixed number of parameter bytes, any values
//   list         values up to a NUL, or up to the limit, or up to the first value not
//                greater than the one before it (that value ends the list too). A
//                listed file's NUL bytes are dropped when it is read, so only the
//                other two ends come from a file.
//   image        n1 n2, then (n1 + 256 n2) columns of data at the density the code
//                names; the data is skipped and the space it takes left blank
//   image_mode   m n1 n2, the same with the density and bytes per column of mode m
//   nine_dot     m n1 n2, then two bytes a column, m 0 single density, 1 double
//   sized        c nL nH, then (nL + 256 nH) bytes
// Every row of the table is here; escp_reader.h applies them.

#include <array>
#include <cstdint>
#include <optional>

namespace quendravil::host {

// What the page does with a code; kIgnored codes are consumed and change nothing on
// the page (a character set, a margin, the print speed...).
enum class EscpCommand : std::uint8_t {
  kIgnored,
  kReset,              // ESC @       everything to the power-on state
  kBoldOn,             // ESC E       emphasized
  kBoldOff,            // ESC F
  kDoubleStrikeOn,     // ESC G       each line struck twice: drawn bold
  kDoubleStrikeOff,    // ESC H
  kItalicOn,           // ESC 4
  kItalicOff,          // ESC 5
  kUnderline,          // ESC - n     on when n is 1 or '1', off when 0 or '0'
  kPitch10,            // ESC P       10 characters per inch
  kPitch12,            // ESC M       12 cpi
  kPitch15,            // ESC g       15 cpi
  kCondensedOn,        // SI, ESC SI  condensed: 17.14 cpi from 10, 20 from 12
  kCondensedOff,       // DC2
  kDoubleWidthLineOn,  // SO, ESC SO  double width to the end of the line
  kDoubleWidthLineOff, // DC4
  kDoubleWidth,        // ESC W n     double width on (n 1 or '1') or off (0, '0')
  kMasterSelect,       // ESC ! n     bits: 1 12 cpi, 4 condensed, 8 bold, 16 double strike,
                       //             32 double width, 64 italic, 128 underline
  kSpacing8,           // ESC 0       1/8 inch line spacing
  kSpacing7_72,        // ESC 1       7/72 inch
  kSpacing6,           // ESC 2       1/6 inch
  kSpacingN216,        // ESC 3 n     n/216 inch
  kSpacingN72,         // ESC A n     n/72 inch
  kSpacingN360,        // ESC + n     n/360 inch (24-pin)
  kFormLength,         // ESC C n     the form n lines long at the spacing in force
  kFeedN216,           // ESC J n     the paper n/216 inch on, once, the column kept
};

enum class EscpShape : std::uint8_t { kFixed, kList, kImage, kImageMode, kNineDot, kSized };

struct EscpCode {
  std::uint8_t code;     // the byte after ESC
  EscpShape shape;
  std::uint8_t count;    // kFixed: parameter bytes; kList: the most values
  std::uint16_t dots_per_inch;  // kImage: the density of its columns
  EscpCommand command;
};

// The codes after ESC, by the byte that follows it.
inline constexpr EscpCode kEscpCodes[] = {
    {'@', EscpShape::kFixed, 0, 0, EscpCommand::kReset},
    {'E', EscpShape::kFixed, 0, 0, EscpCommand::kBoldOn},
    {'F', EscpShape::kFixed, 0, 0, EscpCommand::kBoldOff},
    {'G', EscpShape::kFixed, 0, 0, EscpCommand::kDoubleStrikeOn},
    {'H', EscpShape::kFixed, 0, 0, EscpCommand::kDoubleStrikeOff},
    {'4', EscpShape::kFixed, 0, 0, EscpCommand::kItalicOn},
    {'5', EscpShape::kFixed, 0, 0, EscpCommand::kItalicOff},
    {'-', EscpShape::kFixed, 1, 0, EscpCommand::kUnderline},
    {'P', EscpShape::kFixed, 0, 0, EscpCommand::kPitch10},
    {'M', EscpShape::kFixed, 0, 0, EscpCommand::kPitch12},
    {'g', EscpShape::kFixed, 0, 0, EscpCommand::kPitch15},
    {0x0F, EscpShape::kFixed, 0, 0, EscpCommand::kCondensedOn},        // ESC SI
    {0x0E, EscpShape::kFixed, 0, 0, EscpCommand::kDoubleWidthLineOn},  // ESC SO
    {'W', EscpShape::kFixed, 1, 0, EscpCommand::kDoubleWidth},
    {'!', EscpShape::kFixed, 1, 0, EscpCommand::kMasterSelect},
    {'0', EscpShape::kFixed, 0, 0, EscpCommand::kSpacing8},
    {'1', EscpShape::kFixed, 0, 0, EscpCommand::kSpacing7_72},
    {'2', EscpShape::kFixed, 0, 0, EscpCommand::kSpacing6},
    {'3', EscpShape::kFixed, 1, 0, EscpCommand::kSpacingN216},
    {'A', EscpShape::kFixed, 1, 0, EscpCommand::kSpacingN72},
    {'+', EscpShape::kFixed, 1, 0, EscpCommand::kSpacingN360},
    {'C', EscpShape::kFixed, 1, 0, EscpCommand::kFormLength},
    {'J', EscpShape::kFixed, 1, 0, EscpCommand::kFeedN216},
    // Consumed, nothing drawn.
    {'j', EscpShape::kFixed, 1, 0, EscpCommand::kIgnored},   // reverse feed n/216 inch (9-pin)
    {'N', EscpShape::kFixed, 1, 0, EscpCommand::kIgnored},   // skip over the perforation, n lines
    {'O', EscpShape::kFixed, 0, 0, EscpCommand::kIgnored},   // cancel the skip over the perforation
    {'Q', EscpShape::kFixed, 1, 0, EscpCommand::kIgnored},   // right margin
    {'l', EscpShape::kFixed, 1, 0, EscpCommand::kIgnored},   // left margin
    {'R', EscpShape::kFixed, 1, 0, EscpCommand::kIgnored},   // international character set
    {'t', EscpShape::kFixed, 1, 0, EscpCommand::kIgnored},   // character table
    {'x', EscpShape::kFixed, 1, 0, EscpCommand::kIgnored},   // letter quality or draft
    {'k', EscpShape::kFixed, 1, 0, EscpCommand::kIgnored},   // typeface
    {'p', EscpShape::kFixed, 1, 0, EscpCommand::kIgnored},   // proportional spacing
    {'q', EscpShape::kFixed, 1, 0, EscpCommand::kIgnored},   // outline and shadow
    {'w', EscpShape::kFixed, 1, 0, EscpCommand::kIgnored},   // double height
    {'S', EscpShape::kFixed, 1, 0, EscpCommand::kIgnored},   // superscript or subscript
    {'T', EscpShape::kFixed, 0, 0, EscpCommand::kIgnored},   // cancel superscript and subscript
    {'U', EscpShape::kFixed, 1, 0, EscpCommand::kIgnored},   // unidirectional printing
    {'<', EscpShape::kFixed, 0, 0, EscpCommand::kIgnored},   // one line unidirectional
    {' ', EscpShape::kFixed, 1, 0, EscpCommand::kIgnored},   // space between characters
    {'a', EscpShape::kFixed, 1, 0, EscpCommand::kIgnored},   // justification
    {'$', EscpShape::kFixed, 2, 0, EscpCommand::kIgnored},   // absolute horizontal position
    {'\\', EscpShape::kFixed, 2, 0, EscpCommand::kIgnored},  // relative horizontal position
    {'e', EscpShape::kFixed, 2, 0, EscpCommand::kIgnored},   // tabs at a fixed step
    {'f', EscpShape::kFixed, 2, 0, EscpCommand::kIgnored},   // horizontal or vertical skip
    {'/', EscpShape::kFixed, 1, 0, EscpCommand::kIgnored},   // vertical tab channel
    {'?', EscpShape::kFixed, 2, 0, EscpCommand::kIgnored},   // reassign a bit-image mode
    {'%', EscpShape::kFixed, 1, 0, EscpCommand::kIgnored},   // user-defined character set
    {'6', EscpShape::kFixed, 0, 0, EscpCommand::kIgnored},   // upper control codes printable
    {'7', EscpShape::kFixed, 0, 0, EscpCommand::kIgnored},   // upper control codes not printable
    {'8', EscpShape::kFixed, 0, 0, EscpCommand::kIgnored},   // paper-out detector off
    {'9', EscpShape::kFixed, 0, 0, EscpCommand::kIgnored},   // paper-out detector on
    {'#', EscpShape::kFixed, 0, 0, EscpCommand::kIgnored},   // cancel the MSB setting
    {'=', EscpShape::kFixed, 0, 0, EscpCommand::kIgnored},   // MSB 0
    {'>', EscpShape::kFixed, 0, 0, EscpCommand::kIgnored},   // MSB 1
    {'I', EscpShape::kFixed, 1, 0, EscpCommand::kIgnored},   // control codes printable (9-pin)
    {'m', EscpShape::kFixed, 1, 0, EscpCommand::kIgnored},   // upper control codes (9-pin)
    {'i', EscpShape::kFixed, 1, 0, EscpCommand::kIgnored},   // immediate print
    {'s', EscpShape::kFixed, 1, 0, EscpCommand::kIgnored},   // half speed
    {'r', EscpShape::kFixed, 1, 0, EscpCommand::kIgnored},   // colour
    {0x19, EscpShape::kFixed, 1, 0, EscpCommand::kIgnored},  // ESC EM: cut-sheet feeder
    {'X', EscpShape::kFixed, 3, 0, EscpCommand::kIgnored},   // font by pitch and point
    {'c', EscpShape::kFixed, 2, 0, EscpCommand::kIgnored},   // horizontal motion index
    {'D', EscpShape::kList, 32, 0, EscpCommand::kIgnored},   // horizontal tab stops
    {'B', EscpShape::kList, 16, 0, EscpCommand::kIgnored},   // vertical tab stops
    {'K', EscpShape::kImage, 0, 60, EscpCommand::kIgnored},  // bit image, single density
    {'L', EscpShape::kImage, 0, 120, EscpCommand::kIgnored}, // bit image, double density
    {'Y', EscpShape::kImage, 0, 120, EscpCommand::kIgnored}, // bit image, double speed
    {'Z', EscpShape::kImage, 0, 240, EscpCommand::kIgnored}, // bit image, quadruple density
    {'*', EscpShape::kImageMode, 0, 0, EscpCommand::kIgnored},  // bit image in mode m
    {'^', EscpShape::kNineDot, 0, 0, EscpCommand::kIgnored},    // 9-dot bit image (9-pin)
    {'(', EscpShape::kSized, 0, 0, EscpCommand::kIgnored},      // extended commands ESC ( c nL nH ...
};

// The codes a byte alone gives.
struct EscpControl {
  std::uint8_t byte;
  EscpCommand command;
};
inline constexpr EscpControl kEscpControls[] = {
    {0x0F, EscpCommand::kCondensedOn},         // SI
    {0x12, EscpCommand::kCondensedOff},        // DC2
    {0x0E, EscpCommand::kDoubleWidthLineOn},   // SO
    {0x14, EscpCommand::kDoubleWidthLineOff},  // DC4
};

// A bit-image mode of ESC *: its density and the bytes of each column.
struct EscpImageMode {
  std::uint16_t dots_per_inch;
  std::uint8_t bytes_per_column;
};
// Modes 0-7 (8 dots a column) and 32-40 (24 dots); others are not images.
constexpr std::optional<EscpImageMode> ImageMode(std::uint8_t mode) {
  switch (mode) {
    case 0: return EscpImageMode{60, 1};
    case 1: case 2: return EscpImageMode{120, 1};
    case 3: return EscpImageMode{240, 1};
    case 4: return EscpImageMode{80, 1};
    case 5: return EscpImageMode{72, 1};
    case 6: return EscpImageMode{90, 1};
    case 7: return EscpImageMode{144, 1};
    case 32: return EscpImageMode{60, 3};
    case 33: return EscpImageMode{120, 3};
    case 38: return EscpImageMode{90, 3};
    case 39: return EscpImageMode{180, 3};
    case 40: return EscpImageMode{360, 3};
    default: return std::nullopt;
  }
}

constexpr const EscpCode* FindEscpCode(std::uint8_t code) {
  for (const auto& each : kEscpCodes) {
    if (each.code == code) return &each;
  }
  return nullptr;
}

}  // namespace quendravil::host
