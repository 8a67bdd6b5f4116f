/*
 * Turns a printer stream into events one byte at a time, with a state machine whose position
 * survives between calls, so a code may be split anywhere. Take looks up the byte after ESC in the
 * code table, and the shape found there decides which states collect parameters, a size or data.
 * Complete then returns to plain text and builds the event from what was gathered. Bytes inside an
 * unfinished code yield a Nothing event.
 */
#include "host/printer/escp_reader.h"

namespace quendravil::host {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

EscpEvent Byte(std::uint8_t byte) { return {.kind = EscpEvent::Kind::Byte, .byte = byte}; }

// An ignored code becomes a Nothing event, so the page never sees a command that changes nothing.
EscpEvent Command(EscpCommand command, std::uint8_t parameter = 0) {
  if (command == EscpCommand::Ignored) return {};
  return {.kind = EscpEvent::Kind::Command, .command = command, .parameter = parameter};
}

}  // namespace

// Needs code_ set by the Escape state. A fixed code without parameters reports 0, because
// parameters_ was cleared when the code began; a sized code ends without effect.
EscpEvent EscpReader::Complete() {
  state_ = State::Text;
  if (code_->shape == EscpShape::Image || code_->shape == EscpShape::ImageMode || code_->shape == EscpShape::NineDot) {
    return {.kind = EscpEvent::Kind::Blank, .dots = columns_, .dots_per_inch = dots_per_inch_};
  }
  if (code_->shape == EscpShape::Fixed) return Command(code_->command, parameters_[0]);
  return {};
}

EscpEvent EscpReader::Take(std::uint8_t byte) {
  switch (state_) {
    case State::Text:
      if (byte == kEsc) {
        state_ = State::Escape;
        return {};
      }
      for (const auto& control : kEscpControls) {
        if (control.byte == byte) return Command(control.command);
      }
      return Byte(byte);

    case State::Escape: {
      code_ = FindEscpCode(byte);
      if (code_ == nullptr) {
        state_ = State::Text;
        // The byte after an unknown ESC goes with it; a control byte is read for itself.
        return byte < 0x20 ? Take(byte) : EscpEvent{};
      }
      taken_ = 0;
      parameters_ = {};
      switch (code_->shape) {
        case EscpShape::Fixed:
          if (code_->count == 0) return Complete();
          state_ = State::Parameters;
          wanted_ = code_->count;
          return {};
        case EscpShape::List:
          state_ = State::List;
          last_value_ = 0;
          return {};
        case EscpShape::Image:
          dots_per_inch_ = code_->dots_per_inch;
          bytes_per_column_ = 1;
          state_ = State::ImageSize;
          wanted_ = 2;
          return {};
        case EscpShape::NineDot:
        case EscpShape::ImageMode:
          state_ = State::ImageMode;
          return {};
        case EscpShape::Sized:
          state_ = State::SizedCode;
          return {};
      }
      return {};
    }

    case State::Parameters:
      parameters_[static_cast<std::size_t>(taken_++)] = byte;
      if (--wanted_ == 0) return Complete();
      return {};

    case State::List:
      // A value not above the one before it ends the list, as NUL does.
      if (byte == 0 || byte <= last_value_ || ++taken_ == code_->count) {
        state_ = State::Text;
        return {};
      }
      last_value_ = byte;
      return {};

    // A mode ImageMode does not know still has a size and data to skip, so it is taken as 60 dpi
    // with one byte a column.
    case State::ImageMode: {
      // ESC ^'s mode is its density alone (0 single, 1 double); each column two bytes.
      const EscpImageMode mode = code_->shape == EscpShape::NineDot
                                     ? EscpImageMode{static_cast<std::uint16_t>((byte & 1) != 0 ? 120 : 60), 2}
                                     : ImageMode(byte).value_or(EscpImageMode{60, 1});
      dots_per_inch_ = mode.dots_per_inch;
      bytes_per_column_ = mode.bytes_per_column;
      state_ = State::ImageSize;
      wanted_ = 2;
      return {};
    }

    case State::SizedCode:
      // The byte itself is dropped unstored, leaving parameters_ free for the two length bytes.
      state_ = State::ImageSize;
      wanted_ = 2;
      return {};

    case State::ImageSize:
      parameters_[static_cast<std::size_t>(taken_++)] = byte;
      if (--wanted_ > 0) return {};
      // The low byte comes first: 44 and 1 make 300 columns. In mode 39, at three bytes a column,
      // that is 900 bytes to skip, then a blank 300 dots wide at 180 dpi.
      columns_ = parameters_[0] + 256 * parameters_[1];
      data_left_ = code_->shape == EscpShape::Sized ? columns_ : static_cast<long>(columns_) * bytes_per_column_;
      // An empty image must finish here: the Data state decrements before testing, so starting
      // from 0 it would pass zero and swallow the text that follows.
      if (data_left_ == 0) return Complete();
      state_ = State::Data;
      return {};

    case State::Data:
      if (--data_left_ == 0) return Complete();
      return {};
  }
  return {};
}

}  // namespace quendravil::host
