#pragma once
// The PC keyboard as the program reads it: the type-ahead buffer of keystrokes,
// PollKey, which never waits, and EnterLine, the small line editor that reads one
// line with echo and editing. Plus the string operations the program applies to
// what it reads.
//
// The type-ahead buffer is topped up from the KeySource whenever the keyboard looks
// at it, so keystrokes stay in the order typed. With redirected standard input
// there is no buffer: every read takes the next byte of the stream.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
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

  // Reads one line with the line editor (see line_editor.cpp for the key table).
  std::string EnterLine(std::string_view prompt, bool show_question_mark, bool line_end,
                        Where where = Where::current());

  // The key request at the end of the program: every waiting keystroke discarded,
  // then one keystroke waited for and not shown.
  void DiscardWaiting();
  void WaitForAnyKeystroke();

  bool IsConsole() const;

 private:
  class EntryFeed;

  void FillBuffer();
  Keystroke AwaitKeystroke();  // the next keystroke of the buffer, idling until one comes

  KeySource& source_;
  TextScreen& screen_;
  WaitPoint& waits_;
  std::deque<Keystroke> buffer_;  // the type-ahead buffer
};

// The scan codes that PollKey reports as NUL and the code; other extended keys are dropped.
bool IsReportedScanCode(std::uint8_t scan_code);

// What neither PollKey nor the line editor ever sees: character 253, character 0
// (the PC's report of Ctrl-Break) and the extended keys outside the reported set.
// Ctrl-Break itself is dropped by PollKey only; the line editor acts on it.
bool IsNeverSeen(const Keystroke& keystroke);

// Joining two strings; a result above 32767 bytes raises 5.
std::string Join(std::string_view first, std::string_view second, Where where = Where::current());

inline constexpr std::size_t kMaxStringLength = 32767;

}  // namespace quendravil::console
