/*
 * Turns the difference between two terminal frames into escape sequences and glyphs. RenderInto
 * walks the cells in row order and tracks the terminal's cursor and rendition, so that moves and
 * colour changes are sent only where needed; Render is the same with the default dialect. Repaint
 * puts ScreenStart before a Render against BlankFrame, and those two must describe the same
 * screen, or cells skipped as unchanged would show something else.
 */
#include "platform/console_devices/frame_renderer.h"

#include "base/cp437.h"
#include "base/palette.h"

namespace folio {

namespace {

// Digits come out lowest first and are appended in reverse: 25 is stored as '5', '2'. The do loop
// makes 0 give "0"; `n` must not be negative.
void AppendNumber(std::string& out, int n) {
  char digits[12];
  int len = 0;
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out += digits[--len];
}

void AppendGoto(std::string& out, int x, int y) {
  out += "\x1b[";
  AppendNumber(out, y);
  out += ';';
  AppendNumber(out, x);
  out += 'H';
}

void AppendSgr(std::string& out, uint8_t attr) {
  out += "\x1b[0;";
  if (attr & 0x80) out += "5;";
  int fg = attr & 0x0F;
  // For 1Eh the foreground is 14: bit 3 picks the base 90 and colour 6 adds 3, giving 93;
  // background 1 gives 44.
  AppendNumber(out, (fg & 8 ? 90 : 30) + kPcAnsiColour[fg & 7]);
  out += ';';
  AppendNumber(out, 40 + kPcAnsiColour[(attr >> 4) & 7]);
  out += 'm';
}

void AppendGlyph(std::string& out, uint8_t ch) { out += Cp437ToUtf8(ch); }

// A run of at most this many unchanged cells in the current rendition is redrawn rather
// than skipped with a cursor move, which costs more bytes.
constexpr int kMaxRedrawnGap = 3;

}  // namespace

std::string SgrFor(uint8_t attr) {
  std::string out;
  AppendSgr(out, attr);
  return out;
}

// The leading 0 already restores grey on black, so 07h gives just ESC "[0m", while 1Eh gives ESC
// "[0;33;44;1m".
void AppendDoorSgr(std::string& out, uint8_t attr) {
  out += "\x1b[0";
  if ((attr & 0x07) != 7) {
    out += ';';
    AppendNumber(out, 30 + kPcAnsiColour[attr & 7]);
  }
  if ((attr & 0x70) != 0) {
    out += ';';
    AppendNumber(out, 40 + kPcAnsiColour[(attr >> 4) & 7]);
  }
  if (attr & 0x08) out += ";1";
  if (attr & 0x80) out += ";5";
  out += 'm';
}

int RenderInto(const TerminalFrame& last, const TerminalFrame& current,
               const RenderDialect& dialect, std::string& out) {
  const auto glyph = [&](uint8_t ch) {
    if (dialect.cp437_glyphs) {
      out += static_cast<char>(ch);
    } else {
      AppendGlyph(out, ch);
    }
  };
  if (current.cursor_hidden && !last.cursor_hidden) out += "\x1b[?25l";
  int px = last.cursor_x;  // where the terminal's cursor is; 0 when not known
  int py = last.cursor_y;
  int sgr = -1;  // the terminal's rendition; -1 when not known
  const size_t cells = dialect.last_cell_scrolls ? current.cells.size() - 1 : current.cells.size();
  for (size_t i = 0; i < cells; ++i) {
    const Cell& cell = current.cells[i];
    if (cell == last.cells[i]) continue;
    const int x = static_cast<int>(i % kScreenColumns) + 1;
    const int y = static_cast<int>(i / kScreenColumns) + 1;
    if (py != y || px != x) {
      // The gap holds only unchanged cells, so redrawing them alters nothing. It needs a known
      // column and one rendition throughout; before the first drawn cell `sgr` is -1, which no
      // attribute equals, so a move is sent.
      bool redraw = py == y && px > 0 && px < x && x - px <= kMaxRedrawnGap;
      for (int gx = px; redraw && gx < x; ++gx) {
        redraw = current.cells[i - (x - gx)].attr == sgr;
      }
      if (redraw) {
        for (int gx = px; gx < x; ++gx) glyph(current.cells[i - (x - gx)].ch);
      } else {
        AppendGoto(out, x, y);
      }
    }
    if (cell.attr != sgr) {
      if (dialect.door_colours) {
        AppendDoorSgr(out, cell.attr);
      } else {
        AppendSgr(out, cell.attr);
      }
      sgr = cell.attr;
    }
    glyph(cell.ch);
    px = x < kScreenColumns ? x + 1 : 0;  // after column 80 the cursor's place is unsure
    py = y;
  }
  // After a glyph in column 80 `px` is 0, which matches no cursor column, so the move is sent.
  if (px != current.cursor_x || py != current.cursor_y) {
    AppendGoto(out, current.cursor_x, current.cursor_y);
  }
  if (!current.cursor_hidden && last.cursor_hidden) out += "\x1b[?25h";
  return sgr;
}

std::string Render(const TerminalFrame& last, const TerminalFrame& current) {
  std::string out;
  RenderInto(last, current, RenderDialect{}, out);
  return out;
}

TerminalFrame BlankFrame() {
  TerminalFrame frame;
  frame.cells.fill(Cell{' ', 0x07});
  return frame;
}

std::string ScreenStart(bool show_cursor) {
  std::string out = "\x1b[?7l";
  if (show_cursor) out += "\x1b[?25h";
  // The colours go before the erase, since many terminals clear to the current background.
  AppendSgr(out, 0x07);
  out += "\x1b[H\x1b[2J";
  return out;
}

int LastRowShown(const TerminalFrame& frame) {
  for (int i = kScreenColumns * kScreenRows - 1; i >= 0; --i) {
    const Cell& cell = frame.cells[static_cast<size_t>(i)];
    // Foreground and blink are ignored: neither shows on an empty glyph.
    const bool blank =
        (cell.ch == ' ' || cell.ch == 0x00 || cell.ch == 0xFF) && (cell.attr & 0x70) == 0;
    if (!blank) return i / kScreenColumns + 1;
  }
  return 0;
}

std::string BelowPicture(const TerminalFrame& frame) {
  const int last_row = LastRowShown(frame);
  std::string out = "\x1b[0m";
  if (last_row < kScreenRows) {
    AppendGoto(out, 1, last_row + 1);
  } else {
    // The picture reaches the bottom row: one line more moves it up on a terminal of 25
    // rows, and on a taller one goes to the row below it.
    AppendGoto(out, 1, kScreenRows);
    out += "\r\n";
  }
  return out;
}

std::string Repaint(const TerminalFrame& current) {
  return ScreenStart(/*show_cursor=*/true) + Render(BlankFrame(), current);
}

}  // namespace folio
