// The line editor with any keys, typed one at a time or ahead, in any window, with
// any colours, the key labels on or off, on 40 and 80 columns, from any cell the
// screen lets an entry start on. Always: the cursor stays on the screen, nothing is
// written on rows outside the window but row 25, the entry stays within 255 bytes.
// For the editing keys, a short model of the edit gives the text: the entry's value
// must be its item, and the screen must show the text's end just before the cursor.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/display.h"
#include "console/keyboard.h"
#include "console/line_editor.h"
#include "console/program_end.h"
#include "console/run_time_error.h"
#include "console/text_screen.h"
#include "fuzz_input.h"

namespace {

using namespace quendravil::console;

void Fail(const char* what) {
  std::fprintf(stderr, "line editor: %s\n", what);
  std::abort();
}

// Checks the image at every change the screen reports.
class CheckingDisplay final : public Display {
 public:
  void Attach(const ScreenImage& image) override { image_ = &image; }
  void Changed() override {
    if (image_->cursor_row < 1 || image_->cursor_row > ScreenImage::kRows) Fail("the cursor left the rows");
    if (image_->cursor_column < 1 || image_->cursor_column > image_->columns + 1) Fail("the cursor left the columns");
    if (guarded_) {
      for (int row = 1; row < ScreenImage::kRows; ++row) {
        if (row >= top_ && row <= bottom_) continue;
        for (int column = 1; column <= ScreenImage::kMaxColumns; ++column) {
          if (image_->At(row, column) != before_.At(row, column)) {
            std::fprintf(stderr, "row %d column %d, window %d-%d, cursor %d,%d\n", row, column, top_, bottom_,
                         image_->cursor_row, image_->cursor_column);
            Fail("a cell changed outside the window");
          }
        }
      }
    }
  }
  void Scrolled(int top, int bottom) override {
    if (guarded_ && (top != top_ || bottom != bottom_)) Fail("a scroll of other rows than the window");
  }
  void Present() override {}
  void Bell() override {}

  // From now on rows outside top..bottom (row 25 aside) must keep what they show.
  void Guard(int top, int bottom) {
    before_ = *image_;
    top_ = top;
    bottom_ = bottom;
    guarded_ = true;
  }

 private:
  const ScreenImage* image_ = nullptr;
  ScreenImage before_;
  int top_ = 1;
  int bottom_ = 24;
  bool guarded_ = false;
};

struct Key {
  Keystroke stroke;
  bool typed_ahead;
};

class FuzzKeys final : public EntryKeys {
 public:
  explicit FuzzKeys(std::vector<Key> keys) : keys_(std::move(keys)) {}
  std::optional<Keystroke> Waiting() override {
    if (next_ < keys_.size() && keys_[next_].typed_ahead) return keys_[next_].stroke;
    return std::nullopt;
  }
  std::optional<Keystroke> Next() override {
    if (next_ >= keys_.size()) return std::nullopt;
    if (first_key && next_ == 0) first_key();
    if (before_end && keys_.size() >= 2 && next_ == keys_.size() - 2) before_end();
    if (before_key && next_ == keys_.size() - 1) before_key();
    return keys_[next_++].stroke;
  }
  std::function<void()> first_key;   // before the first key is handed out
  std::function<void()> before_end;  // before the last key but one is handed out
  std::function<void()> before_key;  // before the last key is handed out

 private:
  std::vector<Key> keys_;
  std::size_t next_ = 0;
};

constexpr std::uint8_t kBackspace = 8, kTab = 9, kEnter = 13, kCtrlU = 21, kEsc = 27;
constexpr std::uint8_t kHome = 71, kLeft = 75, kRight = 77, kEnd = 79, kIns = 82, kDel = 83;

// The editing keys and what they do to the text, written out on their own.
struct Model {
  std::string text;
  std::size_t position = 0;
  bool inserting = false;

  void Place(const std::string& group) {
    const std::size_t length = inserting ? text.size() + group.size() : std::max(text.size(), position + group.size());
    if (length > kMaxEntryLength) return;
    if (inserting) {
      text.insert(position, group);
    } else {
      text = text.substr(0, position) + group +
             (position + group.size() < text.size() ? text.substr(position + group.size()) : "");
    }
    position += group.size();
  }

  void Act(const Keystroke& key) {
    if (key.kind == Keystroke::Kind::Character) {
      switch (key.code) {
        case kBackspace:
          if (!text.empty()) {
            if (position > 0) --position;
            text.erase(position, 1);
          }
          return;
        case kTab:
          Place(std::string(8 - position % 8, ' '));
          return;
        case kCtrlU:
        case kEsc:
          inserting = false;
          text.clear();
          position = 0;
          return;
        default:
          Place(std::string(1, static_cast<char>(key.code)));
          return;
      }
    }
    switch (key.code) {
      case kHome:
        inserting = false;
        position = 0;
        return;
      case kEnd:
        inserting = false;
        position = text.size();
        return;
      case kLeft:
        inserting = false;
        if (position > 0) --position;
        return;
      case kRight:
        inserting = false;
        if (position < text.size())
          ++position;
        else
          Place(" ");
        return;
      case kIns:
        inserting = !inserting;
        return;
      case kDel:
        if (position < text.size()) text.erase(position, 1);
        return;
      default:
        return;
    }
  }
};

bool IsPrintable(const Keystroke& key) {
  return key.kind == Keystroke::Kind::Character && key.code >= 32 && key.code < 127;
}

Keystroke ModelKey(quendravil::fuzz::FuzzInput& input) {
  static constexpr Keystroke kKeys[] = {Keystroke::Character(kBackspace), Keystroke::Character(kTab),
                                        Keystroke::Character(kCtrlU),     Keystroke::Character(kEsc),
                                        Keystroke::Extended(kHome),       Keystroke::Extended(kEnd),
                                        Keystroke::Extended(kLeft),       Keystroke::Extended(kRight),
                                        Keystroke::Extended(kIns),        Keystroke::Extended(kDel)};
  const int choice = input.Between(0, 255);
  if (choice < 10) return kKeys[choice];
  return Keystroke::Character(static_cast<std::uint8_t>(32 + choice % 95));
}

Keystroke AnyKey(quendravil::fuzz::FuzzInput& input) {
  const int kind = input.Between(0, 15);
  if (kind == 0) return Keystroke::CtrlBreak();
  if (kind < 5) return Keystroke::Extended(input.Byte());
  return Keystroke::Character(input.Byte());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quendravil::fuzz::FuzzInput input(data, size);
  const bool modelled = input.Flag();
  const int columns = input.Flag() ? 40 : 80;
  const bool labels = input.Between(0, 3) == 0;
  const int top = input.Between(1, labels ? 24 : 25);
  const int bottom = input.Between(top, labels ? 24 : 25);
  const int foreground = input.Between(0, 31);
  const int background = input.Between(0, 15);
  const bool start_on_25 = !labels && input.Flag();
  const int row = start_on_25 ? 25 : input.Between(top, bottom);
  const int column = input.Between(1, columns);
  const std::string prompt = input.Bytes(100);
  const bool question_mark = input.Flag();

  std::vector<Key> keys;
  Model model;
  while (!input.Empty() && keys.size() < 600) {
    const bool ahead = input.Flag();
    keys.push_back({modelled ? ModelKey(input) : AnyKey(input), ahead});
  }
  if (modelled) {
    // The model takes the keys in the editor's groups: plain keys waiting behind a
    // plain key join it, sixteen at most.
    for (std::size_t i = 0; i < keys.size();) {
      if (!IsPrintable(keys[i].stroke)) {
        model.Act(keys[i++].stroke);
        continue;
      }
      std::string group(1, static_cast<char>(keys[i++].stroke.code));
      while (group.size() < kMaxGroupLength && i < keys.size() && keys[i].typed_ahead && IsPrintable(keys[i].stroke)) {
        group.push_back(static_cast<char>(keys[i++].stroke.code));
      }
      model.Place(group);
    }
    keys.push_back({Keystroke::Extended(kEnd), false});
  }
  keys.push_back({Keystroke::Character(kEnter), false});

  CheckingDisplay display;
  TextScreen screen(display, ScreenOptions{.columns = columns, .ring_bell = [] {}});
  screen.PrintText(std::string(200, '#'), false);  // something on the rows to be kept
  screen.ShowKeyLabels(labels);
  screen.SetTextWindow(top, bottom);
  screen.SetColours(foreground, background, 0);
  screen.SetCursor(row, column);
  display.Guard(top, bottom);

  FuzzKeys entry_keys(keys);
  int start_row = 0;
  int start_column = 0;
  entry_keys.first_key = [&] {
    start_row = screen.CursorRow();
    start_column = screen.CursorColumn();
  };
  // The End key places the cursor after the text only where that cell is on the
  // screen; a cursor parked where the text cannot end tells that it was not.
  const std::pair<int, int> parked{1, columns + 1};
  std::pair<int, int> unparked;
  if (modelled) {
    entry_keys.before_end = [&] {
      unparked = {screen.CursorRow(), screen.CursorColumn()};
      screen.PlaceCursor(parked.first, parked.second);
    };
    entry_keys.before_key = [&] {
      if (std::pair(screen.CursorRow(), screen.CursorColumn()) == parked) {
        screen.PlaceCursor(unparked.first, unparked.second);  // as the editor left it
        return;
      }
      // Below the window, row 25 holds the text's first part; the window the rest.
      std::size_t in_window = model.text.size();
      if (start_row == 25 && bottom < 25) {
        const std::size_t on_25 = static_cast<std::size_t>(columns + 1 - std::min(start_column, columns + 1));
        in_window = in_window > on_25 ? in_window - on_25 : 0;
      }
      // The text's end stands just before the cursor, walking back over the wraps.
      const ScreenImage& image = screen.Image();
      int r = image.cursor_row;
      int c = image.cursor_column;
      for (std::size_t back = 0; back < model.text.size(); ++back) {
        if (r != 25 && back >= in_window) break;
        if (c == 1) {
          if (r == 25 && bottom < 25) break;
          if (r <= top) break;
          --r;
          c = columns + 1;
        }
        --c;
        const Cell cell = image.At(r, c);
        if (cell.character != static_cast<std::uint8_t>(model.text[model.text.size() - 1 - back])) {
          std::fprintf(stderr, "text \"%s\", start %d,%d, cursor %d,%d, window %d-%d, %d columns, at %d,%d\n",
                       model.text.c_str(), start_row, start_column, image.cursor_row, image.cursor_column, top, bottom,
                       columns, r, c);
          for (const Key& key : keys) {
            std::fprintf(stderr, "%s%d%s ", key.stroke.kind == Keystroke::Kind::Extended ? "x" : "", key.stroke.code,
                         key.typed_ahead ? "+" : "");
          }
          std::fprintf(stderr, "\n");
          for (int shown = 1; shown <= 25; ++shown) {
            std::string text;
            for (int x = 1; x <= columns; ++x) text.push_back(static_cast<char>(image.At(shown, x).character));
            std::fprintf(stderr, "%2d|%s|\n", shown, text.c_str());
          }
          Fail("the screen does not show the text's end before the cursor");
        }
        if (cell.attribute != screen.Attribute()) Fail("the text is not in the current colours");
      }
    };
  }
  LineEditor editor(screen, entry_keys);
  try {
    const std::string value = editor.EnterLine(prompt, question_mark, input.Flag(), Where::current());
    if (value.size() > kMaxEntryLength) Fail("an entry beyond 255 bytes");
    if (modelled) {
      const auto item = CheckItem(model.text);
      if (!item || *item != value) Fail("the entry's value is not the item of the text typed");
    }
  } catch (const BreakRequest&) {
    if (modelled) Fail("a break without a break key");
  } catch (const RunTimeError& failure) {
    if (failure.Number() != error::kInputPastEndOfFile) Fail("an error other than the end of the keys");
    if (modelled && CheckItem(model.text)) Fail("the keys ran out though the entry was one item");
  }
  return 0;
}
