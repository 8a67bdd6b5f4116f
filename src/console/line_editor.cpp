// The line editor. The entry is a text of up to 255 bytes, an edit position and an
// insert flag; the screen shows the text from the cell where the prompt left the
// cursor, running on like printed text: wrapping at the right edge and scrolling
// the window when it passes the bottom row. Each change redraws from its first
// changed position to the end, blanking the cells that a shorter text gave up.
//
// The screen may scroll under the text while it is drawn, so the editor remembers
// the cell on which each position landed and moves those cells up with every
// scroll of the window; a cell scrolled out over the window's top is gone.

#include "console/line_editor.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "console/keyboard.h"
#include "console/program_end.h"
#include "console/scan_codes.h"

namespace quendravil::console {
namespace {

using namespace scan_code;

// What a key does in the edit loop.
enum class Action : std::uint8_t {
  Place,  // a plain character: placed as typed (grouped when typed ahead)
  Enter,
  Left,
  Right,
  Home,
  End,
  WordLeft,
  WordRight,
  DeleteToEnd,
  Clear,
  Break,
  Backspace,
  Delete,
  Tab,
  ToggleInsert,
  ToggleKeyLabels,
  Nothing,  // silently
  Bell,     // nothing, but the bell sounds
  Dropped,  // as PollKey drops it: not even a bell
};

// Whether a key switches insert mode off before it acts.
enum class InsertRule : std::uint8_t { Kept, Off };

struct KeyRule {
  Action action = Action::Dropped;
  InsertRule insert = InsertRule::Kept;
};

constexpr KeyRule Kept(Action action) { return {action, InsertRule::Kept}; }
constexpr KeyRule Off(Action action) { return {action, InsertRule::Off}; }

// Control codes 0 to 31; every code from 32 up is a plain character (253 aside).
constexpr std::array<KeyRule, 32> kControlCodeRules = {
    Kept(Action::Dropped),          // 0: the PC's report of Ctrl-Break at a poll
    Kept(Action::Place),            // 1
    Off(Action::WordLeft),          // 2  Ctrl-B
    Off(Action::Break),             // 3  Ctrl-C
    Kept(Action::Place),            // 4
    Off(Action::DeleteToEnd),       // 5  Ctrl-E
    Off(Action::WordRight),         // 6  Ctrl-F
    Kept(Action::Bell),             // 7  Ctrl-G
    Kept(Action::Backspace),        // 8  Backspace, Ctrl-H
    Kept(Action::Tab),              // 9  Tab, Ctrl-I
    Off(Action::Nothing),           // 10 Ctrl-J
    Off(Action::Home),              // 11 Ctrl-K
    Kept(Action::Bell),             // 12 Ctrl-L
    Off(Action::Enter),             // 13 Enter, Ctrl-M
    Off(Action::End),               // 14 Ctrl-N
    Kept(Action::Place),            // 15
    Kept(Action::Place),            // 16
    Kept(Action::Place),            // 17
    Kept(Action::ToggleInsert),     // 18 Ctrl-R
    Kept(Action::Place),            // 19
    Kept(Action::ToggleKeyLabels),  // 20 Ctrl-T
    Off(Action::Clear),             // 21 Ctrl-U
    Kept(Action::Place),            // 22
    Kept(Action::Place),            // 23
    Kept(Action::Place),            // 24
    Kept(Action::Place),            // 25
    Kept(Action::Place),            // 26
    Off(Action::Clear),             // 27 Esc
    Off(Action::Right),             // 28 Ctrl-\ .
    Off(Action::Left),              // 29 Ctrl-]
    Kept(Action::Bell),             // 30 Ctrl-^
    Kept(Action::Bell),             // 31 Ctrl-_
};

// Extended keys by scan code. Reported scan codes not listed here ring the bell:
// Up, Down, PgUp, PgDn, Ctrl-Home, Ctrl-PgUp, Ctrl-PgDn, Ctrl-PrtSc, Shift-Tab,
// Ctrl-2, Alt with a letter or a digit-row key, the modified function keys.
struct ScanCodeRule {
  std::uint8_t first;
  std::uint8_t last;
  KeyRule rule;
};

constexpr std::array kScanCodeRules = {
    ScanCodeRule{kF1, kF10, Kept(Action::Nothing)},
    ScanCodeRule{kF11, kF12, Kept(Action::Nothing)},
    ScanCodeRule{kHome, kHome, Off(Action::Home)},
    ScanCodeRule{kLeft, kLeft, Off(Action::Left)},
    ScanCodeRule{kRight, kRight, Off(Action::Right)},
    ScanCodeRule{kEnd, kEnd, Off(Action::End)},
    ScanCodeRule{kIns, kIns, Kept(Action::ToggleInsert)},
    ScanCodeRule{kDel, kDel, Kept(Action::Delete)},
    ScanCodeRule{kCtrlLeft, kCtrlLeft, Off(Action::WordLeft)},
    ScanCodeRule{kCtrlRight, kCtrlRight, Off(Action::WordRight)},
    ScanCodeRule{kCtrlEnd, kCtrlEnd, Off(Action::DeleteToEnd)},
};

KeyRule RuleFor(const Keystroke& key) {
  if (IsNeverSeen(key)) return Kept(Action::Dropped);
  switch (key.kind) {
    case Keystroke::Kind::CtrlBreak:
      return Off(Action::Break);
    case Keystroke::Kind::Character:
      return key.code < kControlCodeRules.size() ? kControlCodeRules[key.code] : Kept(Action::Place);
    case Keystroke::Kind::Extended:
      for (const ScanCodeRule& entry : kScanCodeRules) {
        if (key.code >= entry.first && key.code <= entry.last) return entry.rule;
      }
      return Kept(Action::Bell);
  }
  return Kept(Action::Dropped);
}

bool IsPlain(const Keystroke& key) { return RuleFor(key).action == Action::Place; }

bool IsWordCharacter(char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
}

struct ScreenCell {
  int row = 0;  // above the window's top once scrolled out, and still moving up with every scroll
  int column = 0;
};

// One entry: its text, edit position and insert flag, and where it stands on the screen.
class LineEdit {
 public:
  explicit LineEdit(TextScreen& screen) : screen_(screen), start_{screen.CursorRow(), screen.CursorColumn()} {}

  const std::string& Text() const { return text_; }

  // A group of typed characters goes in at the edit position whole, or not at all
  // (with the bell) when the entry would pass kMaxEntryLength.
  void Place(std::string_view characters) {
    const std::size_t length =
        inserting_ ? text_.size() + characters.size() : std::max(text_.size(), position_ + characters.size());
    if (length > kMaxEntryLength) {
      screen_.RingBell();
      return;
    }
    const std::size_t first_changed = position_;
    if (inserting_) {
      text_.insert(position_, characters);
    } else {
      text_.replace(position_, std::min(characters.size(), text_.size() - position_), characters);
    }
    position_ += characters.size();
    Redraw(first_changed);
  }

  // Every key but a plain character. Returns what ends the loop, if the key does.
  std::optional<Action> Act(const Keystroke& key) {
    const KeyRule rule = RuleFor(key);
    if (rule.insert == InsertRule::Off) inserting_ = false;
    switch (rule.action) {
      case Action::Place:
        Place(std::string(1, static_cast<char>(key.code)));
        break;
      case Action::Enter:
        PlaceCursorAtPosition();
        return Action::Enter;
      case Action::Break:
        position_ = text_.size();
        PlaceCursorAtPosition();
        return Action::Break;
      case Action::Left:
        if (position_ > 0) --position_;
        break;
      case Action::Right:
        if (position_ < text_.size()) {
          ++position_;
        } else {
          Place(" ");
        }
        break;
      case Action::Home:
        position_ = 0;
        break;
      case Action::End:
        position_ = text_.size();
        break;
      case Action::WordLeft:
        while (position_ > 0 && !IsWordCharacter(text_[position_ - 1])) --position_;
        while (position_ > 0 && IsWordCharacter(text_[position_ - 1])) --position_;
        break;
      case Action::WordRight:
        while (position_ < text_.size() && IsWordCharacter(text_[position_])) ++position_;
        while (position_ < text_.size() && !IsWordCharacter(text_[position_])) ++position_;
        break;
      case Action::DeleteToEnd:
        text_.erase(position_);
        Redraw(position_);
        break;
      case Action::Clear:
        text_.clear();
        position_ = 0;
        Redraw(0);
        break;
      case Action::Backspace:
        // At position 0 the PC deletes the character under the cursor instead.
        if (text_.empty()) break;
        if (position_ > 0) --position_;
        text_.erase(position_, 1);
        Redraw(position_);
        break;
      case Action::Delete:
        if (position_ < text_.size()) {
          text_.erase(position_, 1);
          Redraw(position_);
        }
        break;
      case Action::Tab:
        Place(std::string(8 - position_ % 8, ' '));
        break;
      case Action::ToggleInsert:
        inserting_ = !inserting_;
        break;
      case Action::ToggleKeyLabels:
        screen_.ShowKeyLabels(!screen_.KeyLabelsShown());
        break;
      case Action::Bell:
        screen_.RingBell();
        break;
      case Action::Nothing:
      case Action::Dropped:
        break;
    }
    PlaceCursorAtPosition();
    return std::nullopt;
  }

  // The visible cursor while a key is awaited: its shape tells the mode.
  void ShowCursor() {
    PlaceCursorAtPosition();
    screen_.ShowCursor(inserting_ ? CursorShape::Block : CursorShape::Underline);
  }

  void PlaceCursorAtPosition() {
    const ScreenCell cell = CursorCell(position_);
    if (OnScreen(cell)) screen_.PlaceCursor(cell.row, cell.column);
  }

 private:
  // Rows above the window's top have scrolled out; the rest of the screen never moves.
  bool OnScreen(const ScreenCell& cell) const { return cell.row >= screen_.WindowTop(); }

  // Where the cursor stands for `position`: on the cell drawn there, or just after
  // the previous one as printing would go on (the pending column when that one
  // ended a row still on the screen; the next row's first cell when it ended a
  // row already scrolled out).
  ScreenCell CursorCell(std::size_t position) const {
    if (position < cells_.size()) return cells_[position];
    if (position == 0) return start_;
    const ScreenCell previous = cells_[position - 1];
    if (!OnScreen(previous) && previous.column >= screen_.Columns()) return {previous.row + 1, 1};
    return {previous.row, previous.column + 1};
  }

  // The text from `first` to its end, then blanks over the cells given up. Every
  // recorded cell is one of the present layout: positions past what this pass draws
  // are forgotten, so a later pass never starts from a cell that an earlier,
  // longer text left behind.
  void Redraw(std::size_t first) {
    screen_.HideCursor();
    const std::size_t end = std::max(text_.size(), shown_length_);
    std::size_t position = first;
    // Positions scrolled out over the window's top cannot be drawn; they are
    // recorded where they would stand, so that those after them follow on.
    for (; position < end && !OnScreen(CursorCell(position)); ++position) {
      if (position >= cells_.size()) cells_.push_back(CursorCell(position));
    }
    if (position < end) {
      const ScreenCell from = CursorCell(position);
      screen_.PlaceCursor(from.row, from.column);
    }
    for (; position < end; ++position) {
      const char byte = position < text_.size() ? text_[position] : ' ';
      const long scrolls_before = screen_.ScrollCount();
      screen_.PutGlyph(static_cast<std::uint8_t>(byte));
      FollowScrolls(screen_.ScrollCount() - scrolls_before);
      const ScreenCell landed{screen_.CursorRow(), screen_.CursorColumn() - 1};
      if (position < cells_.size()) {
        cells_[position] = landed;
      } else {
        cells_.push_back(landed);
      }
    }
    cells_.resize(end);
    shown_length_ = text_.size();
  }

  // Cells of the window move up with it, those already scrolled out too; a cell
  // below the window (row 25) stays.
  void FollowScrolls(long scrolls) {
    if (scrolls == 0) return;
    const auto follow = [&](ScreenCell& cell) {
      if (cell.row <= screen_.WindowBottom()) cell.row -= static_cast<int>(scrolls);
    };
    follow(start_);
    for (ScreenCell& cell : cells_) follow(cell);
  }

  TextScreen& screen_;
  std::string text_;
  std::size_t position_ = 0;
  bool inserting_ = false;
  ScreenCell start_;
  std::vector<ScreenCell> cells_;  // the cell on which each drawn position landed
  std::size_t shown_length_ = 0;   // how much of the text the screen shows
};

}  // namespace

std::string LineEditor::EnterLine(std::string_view prompt, bool show_question_mark, bool line_end, const Where& where) {
  for (;;) {
    screen_.PrintText(prompt, false);
    if (show_question_mark) screen_.PrintText("? ", false);
    LineEdit edit(screen_);

    const auto next_key = [&] {
      if (!keys_.Waiting()) edit.ShowCursor();
      const std::optional<Keystroke> key = keys_.Next();
      if (!key) {
        screen_.HideCursor();
        throw RunTimeError(error::kInputPastEndOfFile, where);
      }
      return *key;
    };

    for (;;) {
      const Keystroke key = next_key();
      if (IsPlain(key)) {
        // Typed ahead, plain characters come as one group; whatever else is waiting
        // acts only after the group has been placed.
        std::string group(1, static_cast<char>(key.code));
        while (group.size() < kMaxGroupLength) {
          const std::optional<Keystroke> waiting = keys_.Waiting();
          if (!waiting || !(IsPlain(*waiting) || IsNeverSeen(*waiting))) break;
          keys_.Next();
          if (!IsNeverSeen(*waiting)) group.push_back(static_cast<char>(waiting->code));
        }
        edit.Place(group);
        edit.PlaceCursorAtPosition();
        continue;
      }
      const std::optional<Action> end = edit.Act(key);
      if (end == Action::Break) {
        screen_.HideCursor();
        throw BreakRequest{};
      }
      if (end == Action::Enter) break;
    }

    screen_.HideCursor();
    if (line_end) screen_.NewLine();
    if (std::optional<std::string> value = CheckItem(edit.Text())) return std::move(*value);
    screen_.PrintText("", true);
    screen_.PrintText("Redo from start", true);
  }
}

std::optional<std::string> CheckItem(std::string_view text) {
  const auto is_separator = [](char byte) { return byte == ' ' || byte == '\t' || byte == '\n'; };
  std::size_t start = 0;
  while (start < text.size() && is_separator(text[start])) ++start;
  if (start == text.size()) return std::string();

  if (text[start] == '"') {
    const std::size_t closing = text.find('"', start + 1);
    if (closing == std::string_view::npos) return std::string(text.substr(start + 1));
    std::size_t after = closing + 1;
    while (after < text.size() && is_separator(text[after])) ++after;
    if (after != text.size()) return std::nullopt;
    return std::string(text.substr(start + 1, closing - start - 1));
  }

  if (text.find(',', start) != std::string_view::npos) return std::nullopt;
  std::string_view value = text.substr(start);
  // Only blanks are trimmed: a tab at the end is part of the value.
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  return std::string(value);
}

}  // namespace quendravil::console
