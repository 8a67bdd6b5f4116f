#pragma once
// The line editor behind EnterLine: one entry at a time, echoed through the text
// screen's cursor, window and colours, edited by the PC's key table, then checked
// as one item. An entry that is not one item is answered with "Redo from start"
// and taken again; nothing else ends it but Enter, a break and exhausted input.

#include <optional>
#include <string>
#include <string_view>

#include "console/keystroke.h"
#include "console/run_time_error.h"
#include "console/text_screen.h"

namespace quendravil::console {

// Where an entry's keystrokes come from: the type-ahead buffer or a redirected stream.
class EntryKeys {
 public:
  virtual ~EntryKeys() = default;

  // The keystroke that the next Next() returns, if one is already waiting.
  virtual std::optional<Keystroke> Waiting() = 0;

  // The next keystroke, waiting for it; nullopt once redirected input is exhausted.
  virtual std::optional<Keystroke> Next() = 0;
};

class LineEditor {
 public:
  LineEditor(TextScreen& screen, EntryKeys& keys) : screen_(screen), keys_(keys) {}

  // Prompt, entry, item check; again until the entry is one item, which is returned.
  // A break throws BreakRequest with the cursor after the text; exhausted input
  // raises 62 for `where`.
  std::string EnterLine(std::string_view prompt, bool show_question_mark, bool line_end, const Where& where);

 private:
  TextScreen& screen_;
  EntryKeys& keys_;
};

// The item check of an entered text: its value, or nullopt when it must be entered again.
std::optional<std::string> CheckItem(std::string_view text);

inline constexpr std::size_t kMaxEntryLength = 255;
inline constexpr std::size_t kMaxGroupLength = 16;

}  // namespace quendravil::console
