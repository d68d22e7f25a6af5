#ifndef FOLIO_CONSOLE_SCREEN_H_
#define FOLIO_CONSOLE_SCREEN_H_

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "platform/console_devices/console_device.h"

namespace folio {

/// The 80x25 cell screen with its cursor and current attribute; pure, no I/O. Holds the
/// console's operations on cells: writing with the control characters 07h (reported, not
/// drawn), 08h, 0Dh and 0Ah, wrapping after column 80, scrolling below row 25.
class Screen {
 public:
  Screen();

  const CellGrid& cells() const { return cells_; }
  CellGrid& mutable_cells() { return cells_; }
  const Cell& at(int x, int y) const { return cells_[(y - 1) * kScreenColumns + (x - 1)]; }

  int cursor_x() const { return x_; }
  int cursor_y() const { return y_; }
  uint8_t attr() const { return attr_; }
  void set_attr(uint8_t attr) { attr_ = attr; }

  /// Every cell blank in the current attribute; cursor to (1,1).
  void Clear();
  /// Blanks from the cursor to column 80 in the current attribute; the cursor stays.
  void ClearEol();
  /// Ignored when (x, y) is off the screen.
  void GotoXY(int x, int y) {
    if (x < 1 || x > kScreenColumns || y < 1 || y > kScreenRows) return;
    x_ = x;
    y_ = y;
  }
  /// Writes one byte at the cursor in the current attribute and advances, or acts on a
  /// control character. Returns true for 07h (the caller beeps).
  bool Put(uint8_t ch) {
    // Inline for the bytes that are drawn, which are nearly all of them.
    if (IsDrawn(ch)) {
      PutCell(ch);
      return false;
    }
    return PutControl(ch);
  }
  /// Put of every byte of `text`, the drawn bytes of a row stored in one pass. Returns how
  /// many 07h bytes it held (the caller beeps as often).
  int PutText(std::string_view text) {
    // Inline for the common text: drawn bytes that end inside the row.
    if (text.size() < static_cast<size_t>(kScreenColumns + 1 - x_)) {
      Cell* cell = &cells_[(y_ - 1) * kScreenColumns + (x_ - 1)];
      const uint8_t attr = attr_;  // in a local: a store to a cell could change the member
      size_t n = 0;
      for (; n < text.size(); ++n) {
        const auto ch = static_cast<uint8_t>(text[n]);
        if (!IsDrawn(ch)) break;
        cell[n] = Cell{ch, attr};
      }
      x_ += static_cast<int>(n);
      if (n == text.size()) return 0;
      text.remove_prefix(n);
    }
    return PutTextSlow(text);
  }
  /// CR LF.
  void EndLine() {
    x_ = 1;
    LineFeed();
  }
  /// Whether row y shows `cells` from column x on, all of them inside the row. Inline: a
  /// counter asks it for every entry.
  bool Shows(int x, int y, std::span<const Cell> cells) const {
    if (x < 1 || y < 1 || y > kScreenRows) return false;
    if (cells.size() > static_cast<size_t>(kScreenColumns + 1 - x)) return false;
    // Cells are two bytes with no padding: one compare of the bytes is the cells' compare.
    static_assert(sizeof(Cell) == 2);
    return std::memcmp(cells.data(), &at(x, y), cells.size() * sizeof(Cell)) == 0;
  }
  /// Moves every row up one; the bottom row becomes blank in the current attribute. The
  /// cursor stays.
  void ScrollUp();

 private:
  /// Every byte but the four control characters that Put acts on.
  static bool IsDrawn(uint8_t ch) { return ch > 0x0D || ((1u << ch) & kControlBits) == 0; }
  static constexpr unsigned kControlBits =
      (1u << 0x07) | (1u << 0x08) | (1u << 0x0A) | (1u << 0x0D);
  void PutCell(uint8_t ch) {
    cells_[(y_ - 1) * kScreenColumns + (x_ - 1)] = Cell{ch, attr_};
    if (++x_ > kScreenColumns) WrapLine();
  }
  /// 07h, 08h, 0Dh and 0Ah act; the bytes between them are drawn.
  bool PutControl(uint8_t ch);
  int PutTextSlow(std::string_view text);
  void WrapLine();
  void LineFeed() {
    if (y_ < kScreenRows) {
      ++y_;
    } else {
      ScrollUp();
    }
  }

  CellGrid cells_{};
  int x_ = 1;
  int y_ = 1;
  uint8_t attr_ = 0x07;
};

}  // namespace folio

#endif  // FOLIO_CONSOLE_SCREEN_H_
