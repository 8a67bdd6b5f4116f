// The filter's byte rules. A CSI is ECMA-48's: parameter bytes 30h-3Fh,
// intermediate bytes 20h-2Fh, a final byte 40h-7Eh. Only digits and ';' are kept
// among the parameter bytes (a private prefix such as '?' or '>' starts a
// terminal's reply, never a key), no intermediate byte at all, and no final 'M':
// libtermkey takes CSI M as a mouse report and swallows the next three bytes as
// its data, which would let it read past the filter's idea of where sequences end.

#include "host/keys/key_byte_guard.h"

#include <algorithm>

namespace quendravil::host {
namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kCsi8 = 0x9B;
constexpr unsigned char kSs38 = 0x8F;

bool IsFinal(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }
bool IsParameterOrIntermediate(unsigned char byte) { return byte >= 0x20 && byte <= 0x3F; }

}  // namespace

void KeyByteGuard::Filter(std::string_view in, std::string& out) {
  for (const char c : in) Take(static_cast<unsigned char>(c), out);
}

void KeyByteGuard::Emit(std::string_view bytes, std::string& out) {
  // If what stood between them was dropped, a waiting ESC and a '[' or 'O' would
  // make a sequence that nobody has checked: then the ESCs go.
  if (bytes.front() != '[' && bytes.front() != 'O') out.append(pending_escapes_, static_cast<char>(kEsc));
  pending_escapes_ = 0;
  out += bytes;
}

void KeyByteGuard::Release(std::string& out) {
  out.append(pending_escapes_, static_cast<char>(kEsc));
  pending_escapes_ = 0;
  if (state_ == State::Escape || (state_ == State::Ss3 && held_.front() == static_cast<char>(kEsc))) out += held_;
  Reset();
}

void KeyByteGuard::Reset() {
  state_ = State::Ground;
  held_.clear();
  parameters_ = 0;
  digits_ = 0;
  continuations_ = 0;
}

void KeyByteGuard::Take(unsigned char byte, std::string& out) {
  switch (state_) {
    case State::Ground:
      TakeInGround(byte, out);
      return;
    case State::Escape:
      if (byte == '[' || byte == 'O') {
        held_ += static_cast<char>(byte);
        state_ = byte == '[' ? State::Csi : State::Ss3;
        return;
      }
      // ESC before anything else is Alt with that key. The byte is judged afresh,
      // since it may itself begin a sequence or be dropped, so the ESC waits for
      // the next byte that goes on. Of a longer run of ESCs two are kept, enough
      // for Alt-Esc before a key.
      pending_escapes_ = std::min(pending_escapes_ + 1, 2);
      Reset();
      TakeInGround(byte, out);
      return;
    case State::Ss3:
      if (IsFinal(byte)) {
        held_ += static_cast<char>(byte);
        Emit(held_, out);
        Reset();
        return;
      }
      Reset();
      TakeInGround(byte, out);
      return;
    case State::Csi:
      TakeInCsi(byte, out);
      return;
    case State::Dropping:
      if (IsParameterOrIntermediate(byte)) return;
      Reset();
      if (!IsFinal(byte)) TakeInGround(byte, out);
      return;
    case State::Character:
      TakeInCharacter(byte, out);
      return;
  }
}

void KeyByteGuard::TakeInGround(unsigned char byte, std::string& out) {
  if (byte == kEsc) {
    held_.assign(1, static_cast<char>(kEsc));
    state_ = State::Escape;
  } else if (byte == kCsi8) {
    held_.assign(1, static_cast<char>(byte));
    state_ = State::Csi;
  } else if (byte == kSs38) {
    held_.assign(1, static_cast<char>(byte));
    state_ = State::Ss3;
  } else if (byte < 0x80) {
    const char c = static_cast<char>(byte);
    Emit(std::string_view(&c, 1), out);
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    // The lead byte of a character, and the range its first continuation must lie
    // in to make it the shortest form of a code point in Unicode's range.
    held_.assign(1, static_cast<char>(byte));
    state_ = State::Character;
    continuations_ = byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
    low_ = byte == 0xE0 ? 0xA0 : byte == 0xF0 ? 0x90 : 0x80;
    high_ = byte == 0xED ? 0x9F : byte == 0xF4 ? 0x8F : 0xBF;
  }
  // Any other byte of 80h and above begins or continues no character: dropped.
}

void KeyByteGuard::TakeInCsi(unsigned char byte, std::string& out) {
  if (byte >= '0' && byte <= '9') {
    if (digits_ == 0) ++parameters_;
    if (++digits_ > kMostDigits || parameters_ > kMostParameters) {
      state_ = State::Dropping;
      held_.clear();
      return;
    }
    held_ += static_cast<char>(byte);
    return;
  }
  if (byte == ';' && digits_ > 0) {
    digits_ = 0;
    held_ += static_cast<char>(byte);
    return;
  }
  if (IsParameterOrIntermediate(byte)) {  // an empty parameter, a prefix, ':', an intermediate
    state_ = State::Dropping;
    held_.clear();
    return;
  }
  if (IsFinal(byte)) {
    const bool trailing_separator = parameters_ > 0 && digits_ == 0;
    if (byte != 'M' && !trailing_separator) {
      held_ += static_cast<char>(byte);
      Emit(held_, out);
    }
    Reset();
    return;
  }
  // A control byte, DEL or a byte of 80h and above cuts the sequence short.
  Reset();
  TakeInGround(byte, out);
}

void KeyByteGuard::TakeInCharacter(unsigned char byte, std::string& out) {
  if (byte < low_ || byte > high_) {
    Reset();
    TakeInGround(byte, out);
    return;
  }
  held_ += static_cast<char>(byte);
  low_ = 0x80;
  high_ = 0xBF;
  if (--continuations_ == 0) {
    Emit(held_, out);
    Reset();
  }
}

}  // namespace quendravil::host
