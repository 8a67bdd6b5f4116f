#pragma once
// A keyboard at the physical edge, for tests: keystrokes arrive in bursts. The
// first burst is waiting from the start (typed ahead); each later one arrives when
// the program idles for input, as if the user typed it during the wait. Idling
// with no burst left is a test failure, not a hang. As a redirected standard input
// it delivers the bytes of a stream instead.

#include <deque>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "console/keystroke.h"

namespace quendravil::testing {

// The keystrokes of plain text: one Character per byte.
std::vector<console::Keystroke> Typed(std::string_view text);

class ScriptedKeys final : public console::KeySource {
 public:
  struct OutOfKeys : std::runtime_error {
    OutOfKeys() : std::runtime_error("the program waited for a key that the script does not have") {}
  };

  // A console keyboard: the bursts, in order.
  explicit ScriptedKeys(std::vector<std::vector<console::Keystroke>> bursts = {});

  // Redirected standard input: its bytes, then its end.
  static ScriptedKeys Stream(std::vector<console::Keystroke> bytes);

  // Called at every idle, before the next burst arrives (to look at the screen while it waits).
  std::function<void()> on_idle;
  int idle_count = 0;

  bool IsConsole() const override { return console_; }
  std::optional<console::Keystroke> TakeKeystroke() override;
  void AwaitInput(std::chrono::milliseconds timeout) override;
  std::optional<console::Keystroke> ReadStreamByte() override;

 private:
  bool console_ = true;
  std::deque<std::deque<console::Keystroke>> bursts_;
  std::deque<console::Keystroke> stream_;
};

}  // namespace quendravil::testing
