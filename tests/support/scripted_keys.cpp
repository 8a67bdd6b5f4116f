/*
 * Plays back scripted keystrokes to code that reads a keyboard. The front of bursts_ is what has
 * been typed so far; TakeKeystroke drains it and then returns nothing until AwaitInput moves on to
 * the next burst. Stream bytes have a queue of their own.
 */
#include "support/scripted_keys.h"

namespace quendravil::testing {

using console::Keystroke;

std::vector<Keystroke> Typed(std::string_view text) {
  std::vector<Keystroke> keys;
  for (unsigned char byte : text) keys.push_back(Keystroke::Character(byte));
  return keys;
}

ScriptedKeys::ScriptedKeys(std::vector<std::vector<Keystroke>> bursts) {
  for (auto& burst : bursts) bursts_.emplace_back(burst.begin(), burst.end());
}

ScriptedKeys ScriptedKeys::Stream(std::vector<Keystroke> bytes) {
  ScriptedKeys keys;
  keys.console_ = false;
  keys.stream_.assign(bytes.begin(), bytes.end());
  return keys;
}

std::optional<Keystroke> ScriptedKeys::TakeKeystroke() {
  if (bursts_.empty() || bursts_.front().empty()) return std::nullopt;
  const Keystroke key = bursts_.front().front();
  bursts_.front().pop_front();
  return key;
}

void ScriptedKeys::AwaitInput(std::chrono::milliseconds) {
  ++idle_count;
  if (on_idle) on_idle();
  if (!bursts_.empty() && !bursts_.front().empty()) return;  // input already there
  // The used-up burst goes and the next takes its place, without any real waiting. An empty burst
  // in the script therefore makes one idle pass with no key.
  if (!bursts_.empty()) bursts_.pop_front();
  if (bursts_.empty()) throw OutOfKeys();
}

std::optional<Keystroke> ScriptedKeys::ReadStreamByte() {
  if (stream_.empty()) return std::nullopt;
  const Keystroke byte = stream_.front();
  stream_.pop_front();
  return byte;
}

}  // namespace quendravil::testing
