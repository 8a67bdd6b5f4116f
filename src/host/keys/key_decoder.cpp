// Decoding through libtermkey. The instance is abstract: it reads nothing and
// writes nothing to the terminal, so the reads stay the caller's and no byte
// reaches the terminal behind the painter's back.

#include "host/keys/key_decoder.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "host/keys/key_table.h"

namespace quendravil::host {
namespace {

// xterm's and tmux's terminfo list Shift-F1 as F13, Ctrl-F1 as F25 and so on, which
// would make libtermkey report the modified function keys as F13 to F63 without
// modifiers. Hiding those entries lets it decode the sequences' modifier
// parameter instead, so Shift-F1 comes as F1 with Shift.
const char* HideHighFunctionKeys(const char* name, const char* value, void*) {
  constexpr std::string_view kPrefix = "key_f";
  if (name == nullptr || std::strncmp(name, kPrefix.data(), kPrefix.size()) != 0) return value;
  const int number = std::atoi(name + kPrefix.size());
  return number >= 13 ? nullptr : value;
}

}  // namespace

KeyDecoder::KeyDecoder(const std::string& terminal_type) {
  termkey_ =
      termkey_new_abstract(terminal_type.c_str(), TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_NOSTART);
  if (termkey_ == nullptr) throw std::runtime_error("libtermkey: no instance for terminal type " + terminal_type);
  termkey_hook_terminfo_getstr(termkey_, HideHighFunctionKeys, nullptr);
  // An instance that was never started cannot be destroyed (it crashes): one that
  // fails to start is left behind.
  if (!termkey_start(termkey_)) throw std::runtime_error("libtermkey: cannot start for terminal type " + terminal_type);
  // A terminal whose Backspace sends DEL (7f) under a terminfo that says 08.
  termkey_set_canonflags(termkey_, termkey_get_canonflags(termkey_) | TERMKEY_CANON_DELBS);
}

KeyDecoder::~KeyDecoder() { termkey_destroy(termkey_); }

std::size_t KeyDecoder::Room() const {
  const std::size_t room = termkey_get_buffer_remaining(termkey_);
  return room > filtered_.size() ? room - filtered_.size() : 0;
}

std::chrono::milliseconds KeyDecoder::WaitTime() const {
  return std::chrono::milliseconds(termkey_get_waittime(termkey_));
}

void KeyDecoder::Push(std::string_view bytes) {
  guard_.Filter(bytes, filtered_);
  FeedDecoder();
}

void KeyDecoder::FeedDecoder() {
  if (filtered_.empty()) return;
  const std::size_t taken = termkey_push_bytes(termkey_, filtered_.data(), filtered_.size());
  filtered_.erase(0, taken);
}

void KeyDecoder::Decode(std::deque<console::Keystroke>& keystrokes) {
  for (;;) {
    FeedDecoder();
    TermKeyKey key{};
    const TermKeyResult result = termkey_getkey(termkey_, &key);
    incomplete_ = result == TERMKEY_RES_AGAIN;
    if (result == TERMKEY_RES_KEY) {
      Take(key, keystrokes);
      continue;
    }
    // Its buffer has room again for what the guard passed beyond it.
    if (result == TERMKEY_RES_NONE && !filtered_.empty()) continue;
    return;
  }
}

void KeyDecoder::Force(std::deque<console::Keystroke>& keystrokes) {
  Decode(keystrokes);
  guard_.Release(filtered_);
  for (;;) {
    const std::size_t waiting = filtered_.size();
    FeedDecoder();
    TermKeyKey key{};
    const TermKeyResult result = termkey_getkey_force(termkey_, &key);
    if (result == TERMKEY_RES_KEY) {
      Take(key, keystrokes);
      continue;
    }
    if (filtered_.empty() || filtered_.size() == waiting) break;
  }
  incomplete_ = false;
}

void KeyDecoder::Take(const TermKeyKey& key, std::deque<console::Keystroke>& keystrokes) {
  if (const std::optional<console::Keystroke> pc = PcKeystroke(key)) keystrokes.push_back(*pc);
}

}  // namespace quendravil::host
