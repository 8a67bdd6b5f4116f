#pragma once
// The decoding of a terminal's bytes into PC keystrokes, apart from where the
// bytes come from: the byte guard, then an abstract libtermkey instance made for
// the terminal's type (its decoding comes from that type's terminfo), then the
// host-key table. Keys whose fields libtermkey left out of range are dropped.

#include <termkey.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "console/keystroke.h"
#include "host/keys/key_byte_guard.h"

namespace quendravil::host {

class KeyDecoder {
 public:
  // `terminal_type` is the TERM of the terminal; an unknown one decodes the common
  // CSI forms only.
  explicit KeyDecoder(const std::string& terminal_type);
  ~KeyDecoder();
  KeyDecoder(const KeyDecoder&) = delete;
  KeyDecoder& operator=(const KeyDecoder&) = delete;

  // How many more bytes Push takes now; 0 while the decoder's buffer is full.
  std::size_t Room() const;
  // Bytes as they were read, in any split; no more than Room().
  void Push(std::string_view bytes);

  // Appends the keystrokes of every complete key.
  void Decode(std::deque<console::Keystroke>& keystrokes);
  // The input has paused: what is held becomes keys as it stands (a lone ESC is Esc).
  void Force(std::deque<console::Keystroke>& keystrokes);
  // Bytes are held that may begin a longer key.
  bool Incomplete() const { return incomplete_ || guard_.Holding() || !filtered_.empty(); }

  // How long a pause must last before Force: libtermkey's wait time.
  std::chrono::milliseconds WaitTime() const;

 private:
  void FeedDecoder();
  void Take(const TermKeyKey& key, std::deque<console::Keystroke>& keystrokes);

  TermKey* termkey_ = nullptr;
  KeyByteGuard guard_;
  std::string filtered_;     // passed by the guard, not yet taken by libtermkey
  bool incomplete_ = false;  // libtermkey's last answer was "again"
};

}  // namespace quendravil::host
