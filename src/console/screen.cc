#include "console/screen.h"

#include <algorithm>

namespace folio {

namespace {

bool OnScreen(int x, int y) { return x >= 1 && x <= kScreenColumns && y >= 1 && y <= kScreenRows; }

}  // namespace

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

void Screen::GotoXY(int x, int y) {
  if (!OnScreen(x, y)) return;
  x_ = x;
  y_ = y;
}

bool Screen::Put(uint8_t ch) {
  switch (ch) {
    case 0x07:
      return true;
    case 0x08:
      if (x_ > 1) --x_;
      return false;
    case 0x0D:
      x_ = 1;
      return false;
    case 0x0A:
      LineFeed();
      return false;
    default:
      cells_[(y_ - 1) * kScreenColumns + (x_ - 1)] = Cell{ch, attr_};
      if (++x_ > kScreenColumns) {
        x_ = 1;
        LineFeed();
      }
      return false;
  }
}

void Screen::LineFeed() {
  if (y_ < kScreenRows) {
    ++y_;
  } else {
    ScrollUp();
  }
}

void Screen::ScrollUp() {
  std::copy(cells_.begin() + kScreenColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kScreenColumns, cells_.end(), Cell{' ', attr_});
}

}  // namespace folio
