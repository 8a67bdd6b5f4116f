#pragma once
// A filter between the terminal's input and libtermkey. libtermkey 0.22 crashes
// on some control sequences no key sends (a CSI with an intermediate byte, a
// parameter of twenty digits) and hands back keys it never filled in for others
// (a CSI with a private prefix such as ESC[?P, or an empty parameter as in ESC[;u).
// Anyone who can type or paste into the terminal can send those bytes, so every
// CSI and SS3 is held here until it is complete and passed on only in the forms
// that keys take: ESC [ (or 9Bh), at most four parameters of at most six digits
// each separated by ';', then a final byte; ESC O (or 8Fh) and a final byte.
// Anything else is dropped whole, up to and including its final byte.
//
// Characters pass only as well-formed UTF-8 (no overlong forms, surrogates or
// code points past 10FFFFh): a byte of 80h-BFh that continues nothing could
// otherwise start an 8-bit sequence behind the filter's back. A broken character
// gives no keystroke either way, so dropping it loses nothing.
//
// The state stays across calls, so a sequence split between two reads is judged
// as the whole it makes.

#include <cstdint>
#include <string>
#include <string_view>

namespace quendravil::host {

class KeyByteGuard {
 public:
  static constexpr int kMostParameters = 4;
  static constexpr int kMostDigits = 6;

  // Appends to `out` what of `in` may reach the decoder; a sequence or character
  // not yet complete is held back for the next call.
  void Filter(std::string_view in, std::string& out);

  // The input has paused with something held: a lone ESC goes on (as Esc, or the
  // start of Alt with the next key), as does an SS3 introducer (Alt-O); a CSI or
  // a character cut short is dropped.
  void Release(std::string& out);

  // True while something is held or a sequence is being dropped.
  bool Holding() const { return state_ != State::Ground || pending_escapes_ > 0; }

 private:
  enum class State : std::uint8_t { Ground, Escape, Csi, Ss3, Dropping, Character };

  void Take(unsigned char byte, std::string& out);
  void TakeInGround(unsigned char byte, std::string& out);
  void TakeInCsi(unsigned char byte, std::string& out);
  void TakeInCharacter(unsigned char byte, std::string& out);
  void Reset();
  void Emit(std::string_view bytes, std::string& out);

  State state_ = State::Ground;
  int pending_escapes_ = 0;  // ESCs of Alt, waiting for the byte that goes on after them
  std::string held_;
  int parameters_ = 0;        // parameters begun in the CSI held
  int digits_ = 0;            // digits of the current one
  int continuations_ = 0;     // UTF-8 continuation bytes still to come
  unsigned char low_ = 0x80;  // the range the next continuation byte must lie in
  unsigned char high_ = 0xBF;
};

}  // namespace quendravil::host
