#ifndef FOLIO_CONSOLE_SCREEN_H_
#define FOLIO_CONSOLE_SCREEN_H_

#include <cstdint>

#include "platform/console_device.h"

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
  void GotoXY(int x, int y);
  /// Writes one byte at the cursor in the current attribute and advances, or acts on a
  /// control character. Returns true for 07h (the caller beeps).
  bool Put(uint8_t ch);
  /// Moves every row up one; the bottom row becomes blank in the current attribute. The
  /// cursor stays.
  void ScrollUp();

 private:
  void LineFeed();

  CellGrid cells_{};
  int x_ = 1;
  int y_ = 1;
  uint8_t attr_ = 0x07;
};

}  // namespace folio

#endif  // FOLIO_CONSOLE_SCREEN_H_
