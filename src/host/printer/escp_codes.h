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

// What the page does with a code; Ignored codes are consumed and change nothing on
// the page (a character set, a margin, the print speed...).
enum class EscpCommand : std::uint8_t {
  Ignored,
  Reset,                       // ESC @       everything to the power-on state
  BoldOn,                      // ESC E       emphasized
  BoldOff,                     // ESC F
  DoubleStrikeOn,              // ESC G       each line struck twice: drawn bold
  DoubleStrikeOff,             // ESC H
  ItalicOn,                    // ESC 4
  ItalicOff,                   // ESC 5
  Underline,                   // ESC - n     on when n is 1 or '1', off when 0 or '0'
  Pitch10,                     // ESC P       10 characters per inch
  Pitch12,                     // ESC M       12 cpi
  Pitch15,                     // ESC g       15 cpi
  CondensedOn,                 // SI, ESC SI  condensed: 17.14 cpi from 10, 20 from 12
  CondensedOff,                // DC2
  DoubleWidthLineOn,           // SO, ESC SO  double width to the end of the line
  DoubleWidthLineOff,          // DC4
  DoubleWidth,                 // ESC W n     double width on (n 1 or '1') or off (0, '0')
  MasterSelect,                // ESC ! n     bits: 1 12 cpi, 4 condensed, 8 bold, 16 double strike,
                               //             32 double width, 64 italic, 128 underline
  SpacingEighth,               // ESC 0       1/8 inch line spacing
  SpacingSevenSeventySeconds,  // ESC 1       7/72 inch
  SpacingSixth,                // ESC 2       1/6 inch
  SpacingN216,                 // ESC 3 n     n/216 inch
  SpacingN72,                  // ESC A n     n/72 inch
  SpacingN360,                 // ESC + n     n/360 inch (24-pin)
  FormLength,                  // ESC C n     the form n lines long at the spacing in force
  FeedN216,                    // ESC J n     the paper n/216 inch on, once, the column kept
};

enum class EscpShape : std::uint8_t { Fixed, List, Image, ImageMode, NineDot, Sized };

struct EscpCode {
  std::uint8_t code;  // the byte after ESC
  EscpShape shape;
  std::uint8_t count;           // Fixed: parameter bytes; List: the most values
  std::uint16_t dots_per_inch;  // Image: the density of its columns
  EscpCommand command;
};

// The codes after ESC, by the byte that follows it.
inline constexpr EscpCode kEscpCodes[] = {
    {'@', EscpShape::Fixed, 0, 0, EscpCommand::Reset},
    {'E', EscpShape::Fixed, 0, 0, EscpCommand::BoldOn},
    {'F', EscpShape::Fixed, 0, 0, EscpCommand::BoldOff},
    {'G', EscpShape::Fixed, 0, 0, EscpCommand::DoubleStrikeOn},
    {'H', EscpShape::Fixed, 0, 0, EscpCommand::DoubleStrikeOff},
    {'4', EscpShape::Fixed, 0, 0, EscpCommand::ItalicOn},
    {'5', EscpShape::Fixed, 0, 0, EscpCommand::ItalicOff},
    {'-', EscpShape::Fixed, 1, 0, EscpCommand::Underline},
    {'P', EscpShape::Fixed, 0, 0, EscpCommand::Pitch10},
    {'M', EscpShape::Fixed, 0, 0, EscpCommand::Pitch12},
    {'g', EscpShape::Fixed, 0, 0, EscpCommand::Pitch15},
    {0x0F, EscpShape::Fixed, 0, 0, EscpCommand::CondensedOn},        // ESC SI
    {0x0E, EscpShape::Fixed, 0, 0, EscpCommand::DoubleWidthLineOn},  // ESC SO
    {'W', EscpShape::Fixed, 1, 0, EscpCommand::DoubleWidth},
    {'!', EscpShape::Fixed, 1, 0, EscpCommand::MasterSelect},
    {'0', EscpShape::Fixed, 0, 0, EscpCommand::SpacingEighth},
    {'1', EscpShape::Fixed, 0, 0, EscpCommand::SpacingSevenSeventySeconds},
    {'2', EscpShape::Fixed, 0, 0, EscpCommand::SpacingSixth},
    {'3', EscpShape::Fixed, 1, 0, EscpCommand::SpacingN216},
    {'A', EscpShape::Fixed, 1, 0, EscpCommand::SpacingN72},
    {'+', EscpShape::Fixed, 1, 0, EscpCommand::SpacingN360},
    {'C', EscpShape::Fixed, 1, 0, EscpCommand::FormLength},
    {'J', EscpShape::Fixed, 1, 0, EscpCommand::FeedN216},
    // Consumed, nothing drawn.
    {'j', EscpShape::Fixed, 1, 0, EscpCommand::Ignored},      // reverse feed n/216 inch (9-pin)
    {'N', EscpShape::Fixed, 1, 0, EscpCommand::Ignored},      // skip over the perforation, n lines
    {'O', EscpShape::Fixed, 0, 0, EscpCommand::Ignored},      // cancel the skip over the perforation
    {'Q', EscpShape::Fixed, 1, 0, EscpCommand::Ignored},      // right margin
    {'l', EscpShape::Fixed, 1, 0, EscpCommand::Ignored},      // left margin
    {'R', EscpShape::Fixed, 1, 0, EscpCommand::Ignored},      // international character set
    {'t', EscpShape::Fixed, 1, 0, EscpCommand::Ignored},      // character table
    {'x', EscpShape::Fixed, 1, 0, EscpCommand::Ignored},      // letter quality or draft
    {'k', EscpShape::Fixed, 1, 0, EscpCommand::Ignored},      // typeface
    {'p', EscpShape::Fixed, 1, 0, EscpCommand::Ignored},      // proportional spacing
    {'q', EscpShape::Fixed, 1, 0, EscpCommand::Ignored},      // outline and shadow
    {'w', EscpShape::Fixed, 1, 0, EscpCommand::Ignored},      // double height
    {'S', EscpShape::Fixed, 1, 0, EscpCommand::Ignored},      // superscript or subscript
    {'T', EscpShape::Fixed, 0, 0, EscpCommand::Ignored},      // cancel superscript and subscript
    {'U', EscpShape::Fixed, 1, 0, EscpCommand::Ignored},      // unidirectional printing
    {'<', EscpShape::Fixed, 0, 0, EscpCommand::Ignored},      // one line unidirectional
    {' ', EscpShape::Fixed, 1, 0, EscpCommand::Ignored},      // space between characters
    {'a', EscpShape::Fixed, 1, 0, EscpCommand::Ignored},      // justification
    {'$', EscpShape::Fixed, 2, 0, EscpCommand::Ignored},      // absolute horizontal position
    {'\\', EscpShape::Fixed, 2, 0, EscpCommand::Ignored},     // relative horizontal position
    {'e', EscpShape::Fixed, 2, 0, EscpCommand::Ignored},      // tabs at a fixed step
    {'f', EscpShape::Fixed, 2, 0, EscpCommand::Ignored},      // horizontal or vertical skip
    {'/', EscpShape::Fixed, 1, 0, EscpCommand::Ignored},      // vertical tab channel
    {'?', EscpShape::Fixed, 2, 0, EscpCommand::Ignored},      // reassign a bit-image mode
    {'%', EscpShape::Fixed, 1, 0, EscpCommand::Ignored},      // user-defined character set
    {'6', EscpShape::Fixed, 0, 0, EscpCommand::Ignored},      // upper control codes printable
    {'7', EscpShape::Fixed, 0, 0, EscpCommand::Ignored},      // upper control codes not printable
    {'8', EscpShape::Fixed, 0, 0, EscpCommand::Ignored},      // paper-out detector off
    {'9', EscpShape::Fixed, 0, 0, EscpCommand::Ignored},      // paper-out detector on
    {'#', EscpShape::Fixed, 0, 0, EscpCommand::Ignored},      // cancel the MSB setting
    {'=', EscpShape::Fixed, 0, 0, EscpCommand::Ignored},      // MSB 0
    {'>', EscpShape::Fixed, 0, 0, EscpCommand::Ignored},      // MSB 1
    {'I', EscpShape::Fixed, 1, 0, EscpCommand::Ignored},      // control codes printable (9-pin)
    {'m', EscpShape::Fixed, 1, 0, EscpCommand::Ignored},      // upper control codes (9-pin)
    {'i', EscpShape::Fixed, 1, 0, EscpCommand::Ignored},      // immediate print
    {'s', EscpShape::Fixed, 1, 0, EscpCommand::Ignored},      // half speed
    {'r', EscpShape::Fixed, 1, 0, EscpCommand::Ignored},      // colour
    {0x19, EscpShape::Fixed, 1, 0, EscpCommand::Ignored},     // ESC EM: cut-sheet feeder
    {'X', EscpShape::Fixed, 3, 0, EscpCommand::Ignored},      // font by pitch and point
    {'c', EscpShape::Fixed, 2, 0, EscpCommand::Ignored},      // horizontal motion index
    {'D', EscpShape::List, 32, 0, EscpCommand::Ignored},      // horizontal tab stops
    {'B', EscpShape::List, 16, 0, EscpCommand::Ignored},      // vertical tab stops
    {'K', EscpShape::Image, 0, 60, EscpCommand::Ignored},     // bit image, single density
    {'L', EscpShape::Image, 0, 120, EscpCommand::Ignored},    // bit image, double density
    {'Y', EscpShape::Image, 0, 120, EscpCommand::Ignored},    // bit image, double speed
    {'Z', EscpShape::Image, 0, 240, EscpCommand::Ignored},    // bit image, quadruple density
    {'*', EscpShape::ImageMode, 0, 0, EscpCommand::Ignored},  // bit image in mode m
    {'^', EscpShape::NineDot, 0, 0, EscpCommand::Ignored},    // 9-dot bit image (9-pin)
    {'(', EscpShape::Sized, 0, 0, EscpCommand::Ignored},      // extended commands ESC ( c nL nH ...
};

// The codes a byte alone gives.
struct EscpControl {
  std::uint8_t byte;
  EscpCommand command;
};
inline constexpr EscpControl kEscpControls[] = {
    {0x0F, EscpCommand::CondensedOn},         // SI
    {0x12, EscpCommand::CondensedOff},        // DC2
    {0x0E, EscpCommand::DoubleWidthLineOn},   // SO
    {0x14, EscpCommand::DoubleWidthLineOff},  // DC4
};

// A bit-image mode of ESC *: its density and the bytes of each column.
struct EscpImageMode {
  std::uint16_t dots_per_inch;
  std::uint8_t bytes_per_column;
};
// Modes 0-7 (8 dots a column) and 32-40 (24 dots); others are not images.
constexpr std::optional<EscpImageMode> ImageMode(std::uint8_t mode) {
  switch (mode) {
    case 0:
      return EscpImageMode{60, 1};
    case 1:
    case 2:
      return EscpImageMode{120, 1};
    case 3:
      return EscpImageMode{240, 1};
    case 4:
      return EscpImageMode{80, 1};
    case 5:
      return EscpImageMode{72, 1};
    case 6:
      return EscpImageMode{90, 1};
    case 7:
      return EscpImageMode{144, 1};
    case 32:
      return EscpImageMode{60, 3};
    case 33:
      return EscpImageMode{120, 3};
    case 38:
      return EscpImageMode{90, 3};
    case 39:
      return EscpImageMode{180, 3};
    case 40:
      return EscpImageMode{360, 3};
    default:
      return std::nullopt;
  }
}

constexpr const EscpCode* FindEscpCode(std::uint8_t code) {
  for (const auto& each : kEscpCodes) {
    if (each.code == code) return &each;
  }
  return nullptr;
}

}  // namespace quendravil::host
