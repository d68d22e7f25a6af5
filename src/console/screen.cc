/*
 * Carries out the screen operations that are too long to be inline: clearing, control characters,
 * text that may cross rows, and scrolling. Cursor columns and rows count from 1, so cell offsets
 * subtract 1 from each.
 */
#include "console/screen.h"

#include <algorithm>
#include <cstring>

namespace folio {

Screen::Screen() { Clear(); }

void Screen::Clear() {
  cells_.fill(Cell{' ', attr_});
  x_ = 1;
  y_ = 1;
}

void Screen::ClearEol() {
  auto row = cells_.begin() + (y_ - 1) * kScreenColumns;
  std::fill(row + (x_ - 1), row + kScreenColumns, Cell{' ', attr_});
}

bool Screen::PutControl(uint8_t ch) {
  switch (ch) {
    case 0x07:
      return true;
    case 0x08:
      // Backspace only moves the cursor: it erases nothing and stops at column 1.
      if (x_ > 1) --x_;
      return false;
    case 0x0D:
      x_ = 1;
      return false;
    case 0x0A:
      // The column stays, so a lone 0Ah moves straight down.
      LineFeed();
      return false;
    default:
      PutCell(ch);
      return false;
  }
}

int Screen::PutTextSlow(std::string_view text) {
  int bells = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto* const end = bytes + text.size();
  while (bytes < end) {
    // The drawn bytes up to the row's end in one loop, the cursor kept in a local (a store
    // to a cell could otherwise be taken to change it).
    const size_t room = static_cast<size_t>(kScreenColumns + 1 - x_);
    const size_t limit = std::min(room, static_cast<size_t>(end - bytes));
    Cell* cell = &cells_[(y_ - 1) * kScreenColumns + (x_ - 1)];
    const uint8_t attr = attr_;
    size_t n = 0;
    while (n < limit && IsDrawn(bytes[n])) {
      cell[n] = Cell{bytes[n], attr};
      ++n;
    }
    bytes += n;
    x_ += static_cast<int>(n);
    // A full row wraps before the next byte is looked at. At column 79, "abc" has room 2: "ab" is
    // drawn, then "c" starts the next row.
    if (n == room) {
      WrapLine();
    } else if (bytes < end) {
      if (PutControl(*bytes++)) ++bells;
    }
  }
  return bells;
}

void Screen::WrapLine() {
  x_ = 1;
  LineFeed();
}

void Screen::ScrollUp() {
  // The ranges overlap, but copying forward to a lower position reads each cell before it is
  // overwritten.
  std::copy(cells_.begin() + kScreenColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kScreenColumns, cells_.end(), Cell{' ', attr_});
}

}  // namespace folio
