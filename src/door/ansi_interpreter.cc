/*
 * Turns a byte stream with ANSI escape sequences into text, cursor moves, erasures and colours on
 * the console. FeedSlow takes one byte at a time through the states in state_, gathering digits
 * per parameter slot until a final byte makes Execute act; AnsiReset then clears the sequence.
 * Bytes that form no known sequence are printed from held_ instead. Bold, reverse and the saved
 * cursor outlive a sequence, so one colour change shapes the next.
 */
#include "door/ansi_interpreter.h"

#include <string>

#include "base/palette.h"
#include "base/screen_size.h"

namespace folio {
namespace {

uint8_t SwapHalves(uint8_t a) { return static_cast<uint8_t>((a << 4) | (a >> 4)); }

}  // namespace

void AnsiInterpreter::AnsiReset() {
  state_ = State::kText;
  param_index_ = 1;
  param_len_.fill(0);
  param_defaulted_.fill(false);
  held_len_ = 0;
}

void AnsiInterpreter::FeedSlow(uint8_t c) {
  if (held_len_ < kHeldMax) held_[held_len_++] = c;
  switch (state_) {
    case State::kText:
      if (c == kEsc) {
        state_ = State::kEscape;
      } else if (c == kFormFeed) {
        if (form_feed_hook_) form_feed_hook_();
      } else if (c == kBell) {
        if (bell_hook_) bell_hook_();
      } else {
        console_.WriteChar(c);
      }
      // This also drops an ESC just held, so a sequence that fails is printed without it: ESC [ 5
      // X shows as [5X.
      held_len_ = 0;
      break;
    case State::kEscape:
      if (c == '[') {
        state_ = State::kBracket;
      } else {
        Flush();
      }
      break;
    default:
      FeedSequence(c);
      break;
  }
}

void AnsiInterpreter::FeedSequence(uint8_t c) {
  if (c >= '0' && c <= '9') {
    const int slot = param_index_ - 1;
    // Digits past kParamDigits are dropped, which keeps the write inside the slot.
    if (param_len_[slot] < kParamDigits) param_text_[slot][param_len_[slot]++] = c;
    state_ = State::kNumber;
  } else if (c == '=' || c == '?') {
    // Private-mode markers carry no meaning here.
  } else if (c == ';') {
    // Two semicolons with no digit between them turn the sequence into plain text.
    if (state_ == State::kSemicolon) {
      Flush();
      return;
    }
    state_ = State::kSemicolon;
    if (++param_index_ > kParamSlots) Flush();
  } else {
    Execute(c);
    AnsiReset();
  }
}

void AnsiInterpreter::Flush() {
  WriteHeld(false);
  AnsiReset();
}

void AnsiInterpreter::WriteHeld(bool hooks) {
  for (int i = 0; i < held_len_; ++i) {
    const uint8_t b = held_[i];
    if (hooks && b == kFormFeed) {
      if (form_feed_hook_) form_feed_hook_();
    } else if (hooks && b == kBell) {
      if (bell_hook_) bell_hook_();
    } else {
      console_.WriteChar(b);
    }
  }
}

void AnsiInterpreter::Execute(uint8_t final_char) {
  ParseParameters();
  DefaultFirstParameter(final_char);
  const int p1 = param_value_[0];
  const int x = console_.WhereX();
  const int y = console_.WhereY();
  switch (final_char) {
    case 'H':
    case 'f':
      // The row comes first in the sequence: ESC[5;10H goes to column 10, row 5.
      MoveTo(param_value_[1], p1);
      break;
    case 'A':
    case 'B':
    case 'C':
    case 'D':
      MoveCursor(final_char, p1, x, y);
      break;
    case 'J':
      EraseInDisplay(p1, x, y);
      break;
    case 'K':
      // A bare ESC[K erases to the end of the line, not the whole line as ESC[J would.
      EraseInLine(param_defaulted_[0] ? 0 : p1, x, y);
      break;
    case 'h':
    case 'l':
      break;
    case 'm':
      for (int slot = 0; slot < param_index_; ++slot) SelectRendition(param_value_[slot]);
      break;
    case 'n':
      if (p1 == 6) ReportPosition();
      break;
    case 's':
      saved_x_ = x;
      saved_y_ = y;
      break;
    case 'u':
      MoveTo(saved_x_, saved_y_);
      break;
    default:
      WriteHeld(true);
      break;
  }
}

// Fills every slot, used or not. An empty one counts as 1, so ESC[H means the top left corner.
void AnsiInterpreter::ParseParameters() {
  for (int slot = 0; slot < kParamSlots; ++slot) {
    if (param_len_[slot] == 0) {
      param_value_[slot] = 1;
      param_defaulted_[slot] = true;
      continue;
    }
    int value = 0;
    for (int i = 0; i < param_len_[slot]; ++i) value = value * 10 + (param_text_[slot][i] - '0');
    param_value_[slot] = value > kMaxParamValue ? kMaxParamValue : value;
  }
}

// A bare ESC[J becomes mode 2, the whole screen, while ESC[0J keeps mode 0. A count of 0 for A to
// D moves one cell.
void AnsiInterpreter::DefaultFirstParameter(uint8_t final_char) {
  int& p1 = param_value_[0];
  if (param_defaulted_[0] && (final_char == 'J' || final_char == 'K')) p1 = 2;
  if (final_char >= 'A' && final_char <= 'D' && p1 == 0) p1 = 1;
}

void AnsiInterpreter::MoveCursor(uint8_t direction, int count, int x, int y) {
  if (direction == 'A') {
    MoveTo(x, y - count);
  } else if (direction == 'B') {
    MoveTo(x, y + count);
  } else if (direction == 'C') {
    MoveTo(x + count, y);
  } else {
    MoveTo(x - count, y);
  }
}

void AnsiInterpreter::EraseInDisplay(int mode, int x, int y) {
  if (mode == 0) {
    ClearRegion(x, y, kScreenColumns, kScreenRows);
  } else if (mode == 1) {
    ClearRegion(1, 1, x, y);
  } else if (mode == 2) {
    console_.Clear();
  }
}

void AnsiInterpreter::EraseInLine(int mode, int x, int y) {
  if (mode == 0) {
    ClearRegion(x, y, kScreenColumns, y);
  } else if (mode == 1) {
    ClearRegion(1, y, x, y);
  } else if (mode == 2) {
    ClearRegion(1, y, kScreenColumns, y);
  }
}

void AnsiInterpreter::ClearRegion(int x1, int y1, int x2, int y2) {
  const int x = console_.WhereX();
  const int y = console_.WhereY();
  // A single row needs its own branch: the other one would clear to the right edge and then again
  // from column 1, losing cells that must stay.
  if (y1 == y2) {
    ClearColumns(y1, x1, x2);
  } else {
    ClearColumns(y1, x1, kScreenColumns);
    for (int row = y1 + 1; row < y2; ++row) ClearColumns(row, 1, kScreenColumns);
    ClearColumns(y2, 1, x2);
  }
  // ClearColumns moves the cursor, and an erase must leave it where it was.
  console_.GotoXY(x, y);
}

void AnsiInterpreter::ClearColumns(int row, int from, int to) {
  console_.GotoXY(from, row);
  // ClearEol covers the last column without writing a character there, which could carry the
  // cursor to the next row.
  if (to == kScreenColumns) {
    console_.ClearEol();
    return;
  }
  for (int col = from; col <= to; ++col) console_.WriteChar(' ');
}

// Undoes the reverse swap, changes the plain attribute, then applies reverse and bold again.
// ESC[0;1;36;46m passes through 0x07, 0x0F, 0x0B and 0x3B.
void AnsiInterpreter::SelectRendition(int value) {
  uint8_t a = console_.attr();
  if (reverse_) a = SwapHalves(a);
  const uint8_t fore = a & 0x0F;
  const uint8_t back = a & 0xF0;
  if (value == 0) {
    a = 0x07;
    reverse_ = false;
    bold_ = false;
  } else if (value == 1 || value == 4) {
    bold_ = true;
  } else if (value == 5) {
    a |= 0x80;
  } else if (value == 7) {
    reverse_ = true;
  } else if (value == 8) {
    a = 0x00;
  } else if (value == 27) {
    reverse_ = false;
  } else if (value >= 30 && value <= 37) {
    // The new colour replaces the bright bit as well; bold_ puts it back below.
    a = back | kPcAnsiColour[value - 30];
  } else if (value >= 40 && value <= 47) {
    a = static_cast<uint8_t>(fore | (kPcAnsiColour[value - 40] << 4));
  }
  // A bright foreground, once swapped, would land in the blink bit; the mask takes it out.
  if (reverse_) a = SwapHalves(a) & 0x7F;
  if (bold_) a |= 0x08;
  console_.set_attr(a);
}

void AnsiInterpreter::ReportPosition() {
  if (link_ == nullptr) return;
  // Row before column: at column 39 of row 10 the reply is ESC[10;39R.
  std::string report = "\x1B[";
  report += std::to_string(console_.WhereY());
  report += ';';
  report += std::to_string(console_.WhereX());
  report += 'R';
  link_->FossilPutString(report);
}

}  // namespace folio
