#pragma once
// The screen as video memory: 25 rows of cells, each a code page 437 character and
// a PC attribute byte (bits 0-3 foreground, 4-6 background, 7 blink), plus the
// cursor. The TextScreen writes it; a Display shows it, the way a monitor shows
// video memory, and is told when it changed.
//
// The rows are a ring: screen row r is held in the stored row row_slot[r - 1], so
// that a scroll of a band of rows renames rows instead of moving their cells. Read
// and write cells through At and Row; `cells` is the store in slot order.

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>

namespace quendravil::console {

struct Cell {
  std::uint8_t character = 0x20;
  std::uint8_t attribute = 0x07;
  friend constexpr bool operator==(const Cell&, const Cell&) = default;
};

enum class CursorShape : std::uint8_t { Underline, Block };

struct ScreenImage {
  static constexpr int kRows = 25;
  static constexpr int kMaxColumns = 80;

  int columns = kMaxColumns;  // 80, or 40 for a display found in a 40-column mode
  std::array<Cell, kRows * kMaxColumns> cells{};
  std::array<std::uint8_t, kRows> row_slot = [] {
    std::array<std::uint8_t, kRows> identity{};
    std::iota(identity.begin(), identity.end(), std::uint8_t{0});
    return identity;
  }();
  int cursor_row = 1;     // 1..25
  int cursor_column = 1;  // 1..columns+1; columns+1 is the pending position
  bool cursor_visible = false;
  CursorShape cursor_shape = CursorShape::Underline;

  // 1-based row and column.
  Cell& At(int row, int column) { return Row(row)[column - 1]; }
  const Cell& At(int row, int column) const { return Row(row)[column - 1]; }
  // The kMaxColumns cells of a row, from column 1.
  Cell* Row(int row) { return &cells[row_slot[row - 1] * kMaxColumns]; }
  const Cell* Row(int row) const { return &cells[row_slot[row - 1] * kMaxColumns]; }

  // Rows top+1..bottom become rows top..bottom-1; the old top row's cells become
  // the bottom row, to be filled by the caller.
  void RotateRowsUp(int top_row, int bottom_row) {
    std::rotate(row_slot.begin() + (top_row - 1), row_slot.begin() + top_row, row_slot.begin() + bottom_row);
  }
};

class Display {
 public:
  virtual ~Display() = default;

  // The image that this display shows from now on; it outlives the display's use.
  virtual void Attach(const ScreenImage& image) = 0;

  // Cells or the cursor changed. Cheap: the display shows them when its frame is due.
  virtual void Changed() = 0;

  // Rows top..bottom have just moved up one row in the image (the bottom row is new).
  // Lets a terminal scroll instead of repainting. Followed by Changed().
  virtual void Scrolled(int top_row, int bottom_row) = 0;

  // Show the image exactly, now.
  virtual void Present() = 0;

  // The console bell.
  virtual void Bell() = 0;
};

// A display that shows nothing: the screen then exists in memory only.
class NoDisplay final : public Display {
 public:
  void Attach(const ScreenImage&) override {}
  void Changed() override {}
  void Scrolled(int, int) override {}
  void Present() override {}
  void Bell() override {}
};

// Where the screen's text goes when standard output is redirected.
class TextOutput {
 public:
  virtual ~TextOutput() = default;
  virtual void Write(const char* bytes, std::size_t count) = 0;
};

}  // namespace quendravil::console
