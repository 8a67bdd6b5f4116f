#pragma once
// The PC keyboard as the program reads it: the type-ahead buffer of keystrokes,
// PollKey, which never waits, and EnterLine, the small line editor that reads one
// line with echo and editing. Plus the string operations the program applies to
// what it reads.

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

#include "console/keystroke.h"
#include "console/run_time_error.h"
#include "console/text_screen.h"
#include "console/wait_point.h"

namespace quendravil::console {

// Empty: no key waiting; one byte: a character code; two bytes: NUL and a scan code.
using KeyString = std::string;

class Keyboard {
 public:
  Keyboard(KeySource& source, TextScreen& screen, WaitPoint& waits);

  // Takes one waiting keystroke, or returns empty at once.
  // Redirected standard input: the next byte; when it is exhausted the program ends.
  KeyString PollKey();

  // For the loops that wait for a key: idles until input arrives or a few
  // milliseconds pass, so that a wait does not burn a core. Never takes a key.
  void AwaitInput();

  // Reads one line with the line editor (see keyboard.cpp for the key table).
  std::string EnterLine(std::string_view prompt, bool show_question_mark, bool line_end,
                        Where where = Where::current());

  // The key request at the end of the program: every waiting keystroke discarded,
  // then one keystroke waited for and not shown.
  void DiscardWaiting();
  void WaitForAnyKeystroke();

  bool IsConsole() const;

 private:
  KeySource& source_;
  TextScreen& screen_;
  WaitPoint& waits_;
  std::deque<Keystroke> buffer_;  // the type-ahead buffer
};

std::string UpperCase(std::string_view text);

// Joining two strings; a result above 32767 bytes raises 5.
std::string Join(std::string_view first, std::string_view second, Where where = Where::current());

inline constexpr std::size_t kMaxStringLength = 32767;

}  // namespace quendravil::console
