/*
 * Replays the bytes sent to a caller on a model of the terminal's screen. Feed stores runs of
 * drawn bytes straight into the cells and passes the rest to Control or to a sequence reader:
 * WholeSequence for one complete in the buffer, Sequence for one that comes in parts. Both readers
 * fill params_ and param_count_ and hand over to Execute, which moves the cursor, erases or
 * changes the pen. Between steps the cursor stays within the screen, counted from 1, and attr_
 * matches pen_.
 */
#include "platform/line/caller_screen.h"

#include <algorithm>

#include "base/palette.h"

namespace folio {
namespace {

constexpr uint8_t kEsc = 0x1B;
// The bytes a caller's terminal acts on rather than draws: NUL, BEL, BS, TAB, LF, FF, CR, ESC.
constexpr uint32_t kControlBits = (1u << 0x00) | (1u << 0x07) | (1u << 0x08) | (1u << 0x09) |
                                  (1u << 0x0A) | (1u << 0x0C) | (1u << 0x0D) | (1u << 0x1B);

bool IsDrawn(uint8_t byte) { return byte >= 0x20 || ((kControlBits >> byte) & 1u) == 0; }

size_t IndexOf(int x, int y) { return static_cast<size_t>((y - 1) * kScreenColumns + (x - 1)); }

}  // namespace

uint8_t CallerPen::Attr() const {
  uint8_t fore = foreground;
  uint8_t back = background;
  if (reverse) std::swap(fore, back);
  // Reverse swaps the colours but leaves bold on the foreground: 6 on 4 with bold gives 6 | 8 |
  // 40h = 4Eh, and reversed 4 | 8 | 60h = 6Ch.
  return static_cast<uint8_t>(fore | (bold ? 0x08 : 0) | back << 4 | (blink ? 0x80 : 0));
}

CallerPen CallerPen::ForAttr(uint8_t attr) {
  CallerPen pen;
  pen.foreground = attr & 0x07;
  pen.background = (attr >> 4) & 0x07;
  pen.bold = (attr & 0x08) != 0;
  pen.blink = (attr & 0x80) != 0;
  return pen;
}

void CallerScreen::Feed(const uint8_t* bytes, size_t size) {
  const uint8_t* at = bytes;
  const uint8_t* const end = bytes + size;
  while (at < end) {
    if (state_ != State::kGround) {
      Sequence(*at++);
      continue;
    }
    // A run of drawn bytes within the row, stored in one pass: nearly all text is one.
    int x = frame_.cursor_x;
    Cell* row = &frame_.cells[IndexOf(1, frame_.cursor_y)];
    const uint8_t attr = attr_;
    while (at < end && x <= kScreenColumns && IsDrawn(*at)) row[x++ - 1] = Cell{*at++, attr};
    frame_.cursor_x = x;
    // x is 81 after a byte in column 80. The wrap comes at once, not with the next drawn byte, so
    // filling the last row scrolls the screen.
    if (x > kScreenColumns) {
      frame_.cursor_x = 1;
      LineFeed();
    } else if (at < end) {
      const uint8_t byte = *at++;
      // Nearly every sequence comes whole within one write: read at once.
      if (byte != kEsc || !WholeSequence(at, end)) Control(byte);
    }
  }
}

bool CallerScreen::WholeSequence(const uint8_t*& at, const uint8_t* end) {
  if (at == end || *at != '[') return false;
  int count = 1;
  int param = -1;
  bool marker = false;
  for (const uint8_t* next = at + 1; next < end; ++next) {
    const uint8_t byte = *next;
    if (byte >= '0' && byte <= '9') {
      // -1 means no digit yet. The cap keeps a long run of digits from overflowing: the largest
      // sum is 327679.
      param = std::min(kMaxParamValue, std::max(param, 0) * 10 + (byte - '0'));
    } else if (byte == ';') {
      // A read that fails later leaves values behind in params_. Sequence does not see them, since
      // it sets each slot to -1 as it opens it.
      if (count < kMaxParams) params_[count++ - 1] = param;
      param = -1;
    } else if (byte >= 0x3C && byte <= 0x3F) {
      marker = true;
    } else if (byte >= 0x40 && byte <= 0x7E) {
      params_[count - 1] = param;
      param_count_ = count;
      at = next + 1;
      // A private sequence such as ESC [ ? 25 h is passed over whole without being acted on.
      if (!marker) Execute(byte);
      return true;
    } else {
      return false;  // a control or an intermediate: read byte by byte
    }
  }
  return false;  // split across writes
}

void CallerScreen::Control(uint8_t byte) {
  switch (byte) {
    case kEsc:
      state_ = State::kEscape;
      break;
    case '\r':
      frame_.cursor_x = 1;
      break;
    case '\n':
    case '\f':
      LineFeed();
      break;
    case '\b':
      if (frame_.cursor_x > 1) --frame_.cursor_x;
      break;
    case '\t':
      // Columns 1 to 8 go to 9, 9 to 16 go to 17; from 73 on the sum is 81, held at 80.
      frame_.cursor_x = std::min(kScreenColumns, (frame_.cursor_x - 1) / 8 * 8 + 9);
      break;
    default:  // NUL and BEL leave the screen as it is
      break;
  }
}

void CallerScreen::LineFeed() {
  if (frame_.cursor_y < kScreenRows) {
    ++frame_.cursor_y;
    return;
  }
  // Row 1 is lost and the cursor stays in the last row. The copy runs forward to a lower address,
  // so the overlap does not spoil it.
  std::copy(frame_.cells.begin() + kScreenColumns, frame_.cells.end(), frame_.cells.begin());
  Blank(static_cast<int>(IndexOf(1, kScreenRows)), kScreenColumns * kScreenRows);
}

void CallerScreen::Sequence(uint8_t byte) {
  if (state_ == State::kEscape) {
    if (byte == '[') {
      state_ = State::kSequence;
      private_marker_ = false;
      param_count_ = 1;
      params_[0] = -1;
    } else if (byte != kEsc) {
      state_ = State::kGround;  // ESC and anything but "[": nothing the door sends
    }
    return;
  }
  if (byte >= '0' && byte <= '9') {
    int& param = params_[param_count_ - 1];
    param = std::min(kMaxParamValue, std::max(param, 0) * 10 + (byte - '0'));
  } else if (byte == ';') {
    if (param_count_ < kMaxParams) params_[param_count_++] = -1;
  } else if (byte >= 0x3C && byte <= 0x3F) {
    private_marker_ = true;  // "<", "=", ">", "?"
  } else if (byte >= 0x40 && byte <= 0x7E) {
    state_ = State::kGround;
    if (!private_marker_) Execute(byte);
  } else if (byte == kEsc) {
    // The unfinished sequence is dropped and a new one begins. This and the cancelling bytes must
    // be tested before the other controls, whose range includes them.
    state_ = State::kEscape;
  } else if (byte == 0x18 || byte == 0x1A || byte >= 0x7F) {
    state_ = State::kGround;  // CAN and SUB cancel the sequence, as does a byte beyond it
  } else if (byte < 0x20) {
    Control(byte);  // a control inside a sequence acts, and the sequence goes on
  }
}

int CallerScreen::Param(int index, int fallback) const {
  const int value = index < param_count_ ? params_[index] : -1;
  // Zero counts as missing, so ESC [ 0 A moves up one row, as ESC [ A does.
  return value > 0 ? value : fallback;
}

void CallerScreen::MoveTo(int x, int y) {
  frame_.cursor_x = std::clamp(x, 1, kScreenColumns);
  frame_.cursor_y = std::clamp(y, 1, kScreenRows);
}

void CallerScreen::Execute(uint8_t final_byte) {
  const int x = frame_.cursor_x;
  const int y = frame_.cursor_y;
  const int mode = std::max(params_[0], 0);
  switch (final_byte) {
    case 'A':
      MoveTo(x, y - Param(0, 1));
      break;
    case 'B':
      MoveTo(x, y + Param(0, 1));
      break;
    case 'C':
      MoveTo(x + Param(0, 1), y);
      break;
    case 'D':
      MoveTo(x - Param(0, 1), y);
      break;
    case 'H':
    case 'f':
      // The row comes first in the sequence, the column second.
      MoveTo(Param(1, 1), Param(0, 1));
      break;
    case 'J':
      EraseDisplay(mode);
      break;
    case 'K':
      EraseLine(mode);
      break;
    case 'm':
      Rendition();
      break;
    case 's':
      saved_x_ = x;
      saved_y_ = y;
      break;
    case 'u':
      MoveTo(saved_x_, saved_y_);
      break;
    default:  // modes, reports and the rest change nothing on the screen
      break;
  }
}

void CallerScreen::Rendition() {
  // Parameters act in order and an empty one is 0, so a reset has to come before the colours it is
  // sent with. Values not listed are skipped.
  for (int i = 0; i < param_count_; ++i) {
    const int value = std::max(params_[i], 0);
    if (value == 0) {
      pen_ = CallerPen{};
    } else if (value == 1) {
      pen_.bold = true;
    } else if (value == 22) {
      pen_.bold = false;
    } else if (value == 5) {
      pen_.blink = true;
    } else if (value == 25) {
      pen_.blink = false;
    } else if (value == 7) {
      pen_.reverse = true;
    } else if (value == 27) {
      pen_.reverse = false;
    } else if (value >= 30 && value <= 37) {
      pen_.foreground = kPcAnsiColour[value - 30];
    } else if (value == 39) {
      pen_.foreground = 7;
    } else if (value >= 40 && value <= 47) {
      pen_.background = kPcAnsiColour[value - 40];
    } else if (value == 49) {
      pen_.background = 0;
    } else if (value >= 90 && value <= 97) {
      pen_.foreground = kPcAnsiColour[value - 90];
      // Bright colours share the bold bit, so after 91 a plain 31 is still bright, until 22 or 0.
      pen_.bold = true;
    }
  }
  // Feed and Blank read this copy, so it has to follow every change of pen_.
  attr_ = pen_.Attr();
}

void CallerScreen::EraseDisplay(int mode) {
  const int cursor = static_cast<int>(IndexOf(frame_.cursor_x, frame_.cursor_y));
  if (mode == 0) {
    Blank(cursor, kScreenColumns * kScreenRows);
  } else if (mode == 1) {
    // The cursor's own cell is erased as well: in column 3 of row 1 the cursor is index 2 and
    // cells 0 to 2 go.
    Blank(0, cursor + 1);
  } else if (mode == 2) {
    Blank(0, kScreenColumns * kScreenRows);
    MoveTo(1, 1);  // as a BBS terminal does
  }
}

void CallerScreen::EraseLine(int mode) {
  const int start = static_cast<int>(IndexOf(1, frame_.cursor_y));
  const int cursor = start + frame_.cursor_x - 1;
  if (mode == 0) {
    Blank(cursor, start + kScreenColumns);
  } else if (mode == 1) {
    Blank(start, cursor + 1);
  } else if (mode == 2) {
    Blank(start, start + kScreenColumns);
  }
}

void CallerScreen::Blank(int from, int to) {
  // Erased cells take the pen's attribute, so a clear or a scroll under a blue background leaves
  // blue cells.
  std::fill(frame_.cells.begin() + from, frame_.cells.begin() + to, Cell{' ', attr_});
}

bool CallerScreen::SameAs(const CallerScreen& other) const {
  // A half-read sequence is not compared, so two screens that are the same here may still take the
  // next byte differently unless both are InGround.
  return frame_.cursor_x == other.frame_.cursor_x && frame_.cursor_y == other.frame_.cursor_y &&
         pen_ == other.pen_ && saved_x_ == other.saved_x_ && saved_y_ == other.saved_y_ &&
         frame_.cells == other.frame_.cells;
}

}  // namespace folio
