/*
 * Checks the renderer in two ways: fixed frames whose exact output bytes are spelled out, and
 * random frame changes whose output is played back. For the second, MiniTerminal starts with the
 * old frame's cells, applies what Render produced and must end up with the new frame's cells,
 * cursor and visibility. The exact tests pin down how few bytes are sent, which the playback can't
 * notice, since a wasteful but correct rendering would pass it too.
 */
#include "platform/console_devices/frame_renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/cp437.h"

namespace folio {
namespace {

// Bit 7 selects blink and never a bright background: CFh gives 5 for blink, 97 for bright white
// and 41 for background 4.
TEST(RenderTest, SgrForColours) {
  const struct {
    uint8_t attr;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"},   {0x00, "\x1b[0;30;40m"},   {0x01, "\x1b[0;34;40m"},
      {0x06, "\x1b[0;33;40m"},   {0x08, "\x1b[0;90;40m"},   {0x0C, "\x1b[0;91;40m"},
      {0x1E, "\x1b[0;93;44m"},   {0x2C, "\x1b[0;91;42m"},   {0x70, "\x1b[0;30;47m"},
      {0x4F, "\x1b[0;97;41m"},   {0x5B, "\x1b[0;96;45m"},   {0x63, "\x1b[0;36;43m"},
      {0xCF, "\x1b[0;5;97;41m"}, {0x87, "\x1b[0;5;37;40m"},
  };
  for (const auto& c : cases) EXPECT_EQ(SgrFor(c.attr), c.sgr) << int{c.attr};
}

// Writes `text` from the 1-based column x of row y into consecutive cells. Nothing stops at the
// row's end, so longer text would run on into the next row.
void Put(TerminalFrame& f, int x, int y, std::string_view text, uint8_t attr) {
  for (char c : text) {
    f.cells[(y - 1) * kScreenColumns + (x - 1)] = Cell{static_cast<uint8_t>(c), attr};
    ++x;
  }
}

TEST(RenderTest, DrawsOnlyTheDifference) {
  TerminalFrame last = BlankFrame();
  EXPECT_EQ(Render(last, last), "");

  TerminalFrame cur = last;
  Put(cur, 5, 3, "Hi", 0x1E);
  // The new frame's cursor is still at (1,1), so a closing move brings the terminal's cursor back
  // from column 7, where "Hi" left it.
  EXPECT_EQ(Render(last, cur), "\x1b[3;5H\x1b[0;93;44mHi\x1b[1;1H");

  cur.cursor_x = 7;
  cur.cursor_y = 3;
  EXPECT_EQ(Render(last, cur), "\x1b[3;5H\x1b[0;93;44mHi");  // cursor already there

  TerminalFrame moved = cur;
  moved.cursor_x = 20;
  EXPECT_EQ(Render(cur, moved), "\x1b[3;20H");
}

TEST(RenderTest, ChangesAttributeOnlyWhereItChanges) {
  TerminalFrame last = BlankFrame();
  TerminalFrame cur = last;
  Put(cur, 1, 1, "ab", 0x0F);
  Put(cur, 3, 1, "c", 0x4F);
  cur.cursor_x = 4;
  EXPECT_EQ(Render(last, cur), "\x1b[0;97;40mab\x1b[0;97;41mc");  // already at (1,1)
}

TEST(RenderTest, ShortGapInSameAttributeIsRedrawnLongGapIsSkipped) {
  TerminalFrame last = BlankFrame();
  Put(last, 1, 1, "..........", 0x07);
  TerminalFrame cur = last;
  Put(cur, 1, 1, "A", 0x07);
  Put(cur, 4, 1, "B", 0x07);   // gap of two: redrawn
  Put(cur, 10, 1, "C", 0x07);  // gap of five: skipped
  cur.cursor_x = 11;
  // After "A" the cursor is in column 2, so B at 4 leaves a gap of 4 - 2 = 2, within the limit of
  // 3. After "B" it is in column 5, and 10 - 5 = 5 is too far. The dots share attribute 07h, so
  // one colour sequence serves the whole row.
  EXPECT_EQ(Render(last, cur), "\x1b[0;37;40mA..B\x1b[1;10HC");
}

TEST(RenderTest, MovesExplicitlyAfterColumn80) {
  TerminalFrame last = BlankFrame();
  TerminalFrame cur = last;
  Put(cur, 80, 1, "x", 0x07);
  Put(cur, 1, 2, "y", 0x07);
  cur.cursor_x = 2;
  cur.cursor_y = 2;
  EXPECT_EQ(Render(last, cur), "\x1b[1;80H\x1b[0;37;40mx\x1b[2;1Hy");
}

TEST(RenderTest, ControlBytesInCellsBecomeGlyphs) {
  TerminalFrame last = BlankFrame();
  TerminalFrame cur = last;
  // The length is given because the text holds a 00h, which would otherwise end it. Ten cells are
  // written, so the cursor in column 11 needs no closing move.
  Put(cur, 1, 1, std::string("\x1b[2J\x07\x08\x0d\x0a\x00\x9b", 10), 0x07);
  cur.cursor_x = 11;
  EXPECT_EQ(Render(last, cur), "\x1b[0;37;40m\u2190[2J\u2022\u25D8\u266A\u25D9 \u00A2");
}

TEST(RenderTest, HidesAndShowsTheCursor) {
  TerminalFrame shown = BlankFrame();
  TerminalFrame hidden = shown;
  hidden.cursor_hidden = true;
  EXPECT_EQ(Render(shown, hidden), "\x1b[?25l");
  EXPECT_EQ(Render(hidden, hidden), "");
  EXPECT_EQ(Render(hidden, shown), "\x1b[?25h");
}

// A small interpreter of exactly what the renderer may send (cursor position, SGR of the
// form 0[;5];fg;bg, cursor visibility, UTF-8 glyphs, autowrap off), to check that applying
// a rendered difference to the old frame gives the new one.
class MiniTerminal {
 public:
  explicit MiniTerminal(const TerminalFrame& start) : frame_(start) {}

  void Apply(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
      if (s[i] == '\x1b') {
        ASSERT_EQ(s[i + 1], '[');
        // These are the only final bytes accepted, so a new kind of sequence in the renderer must
        // be added here and in Control, or playback fails or swallows text.
        size_t end = s.find_first_of("HmlhJ", i + 2);
        ASSERT_NE(end, std::string_view::npos);
        std::string params(s.substr(i + 2, end - i - 2));
        Control(params, s[end]);
        i = end + 1;
        continue;
      }
      auto lead = static_cast<uint8_t>(s[i]);
      // A raw control byte here would mean that a cell's content reached the terminal as a
      // command.
      ASSERT_GE(lead, 0x20);
      size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
      std::string glyph(s.substr(i, len));
      i += len;
      int ch = -1;
      // Looks the glyph up backwards by trying all 256 codes; the last match wins. Several codes
      // can look like a space, so the check after the loop settles that glyph on 20h.
      for (int b = 0; b < 256; ++b) {
        if (Cp437ToUtf8(static_cast<uint8_t>(b)) == glyph) ch = b == 0x20 ? 0x20 : b;
      }
      if (glyph == " ") ch = ' ';
      ASSERT_GE(ch, 0) << "unknown glyph";
      ASSERT_LE(x_, kScreenColumns);
      frame_.cells[(y_ - 1) * kScreenColumns + (x_ - 1)] = Cell{static_cast<uint8_t>(ch), attr_};
      if (x_ < kScreenColumns) ++x_;  // autowrap off: the cursor stays in column 80
    }
    frame_.cursor_x = x_;
    frame_.cursor_y = y_;
  }

  const TerminalFrame& frame() const { return frame_; }

 private:
  void Control(const std::string& params, char final_char) {
    std::vector<int> n;
    // The bound is <= so that the part after the last semicolon, or an empty string, still gives a
    // number. For "?25" atoi gives 0, which does no harm because the cursor's visibility depends
    // on the final letter alone.
    for (size_t p = 0; p <= params.size();) {
      size_t q = params.find(';', p);
      if (q == std::string::npos) q = params.size();
      n.push_back(atoi(params.substr(p, q - p).c_str()));
      p = q + 1;
    }
    if (final_char == 'H') {
      y_ = n.at(0);
      x_ = n.at(1);
    } else if (final_char == 'm') {
      // Maps ANSI colour order back to PC order, the reverse of the renderer's table. For
      // "0;93;44", 93 gives 8 | 6 and 44 gives 1 << 4, together 1Eh.
      static const int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
      // Starting from 0 is enough because each sequence names both colours; one that left a colour
      // out, as the door's form does, would be read as black here.
      attr_ = 0;
      for (int v : n) {
        if (v == 5) attr_ |= 0x80;
        if (v >= 30 && v <= 37) attr_ |= kPc[v - 30];
        if (v >= 90 && v <= 97) attr_ |= 8 | kPc[v - 90];
        if (v >= 40 && v <= 47) attr_ |= kPc[v - 40] << 4;
      }
    } else if (final_char == 'l' || final_char == 'h') {
      frame_.cursor_hidden = final_char == 'l';
    }
  }

  TerminalFrame frame_;
  int x_ = 1;
  int y_ = 1;
  uint8_t attr_ = 0x07;
};

// The cursor goes to the first row below the last that shows anything: a glyph, or a
// blank on a background colour.
TEST(RenderTest, BelowPictureIsUnderTheLastRowDrawn) {
  const struct {
    int row;  // the one row drawn; 0: none
    Cell cell;
    std::string expected;
  } cases[] = {
      {0, {}, "\x1b[0m\x1b[1;1H"},
      {20, {'x', 0x07}, "\x1b[0m\x1b[21;1H"},
      {12, {' ', 0x17}, "\x1b[0m\x1b[13;1H"},
      {12, {0xFF, 0x0F}, "\x1b[0m\x1b[1;1H"},
      {25, {'x', 0x07}, "\x1b[0m\x1b[25;1H\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    TerminalFrame frame = BlankFrame();
    // The cursor is put in row 10 to show that only the picture decides the result, not where the
    // cursor was.
    frame.cursor_y = 10;
    if (c.row > 0) frame.cells[static_cast<size_t>((c.row - 1) * 80 + 40)] = c.cell;
    EXPECT_EQ(BelowPicture(frame), c.expected);
  }
}

TEST(RenderTest, RandomDifferencesReproduceTheNewFrame) {
  // The fixed seed repeats the same frames on each run, so a failing round can be reproduced.
  std::mt19937 rng(12345);
  TerminalFrame last = BlankFrame();
  for (int round = 0; round < 200; ++round) {
    TerminalFrame cur = last;
    int changes = static_cast<int>(rng() % 300);
    // With only three attributes a round, changed cells and their neighbours often share one,
    // which exercises the redrawn gaps as well as the moves.
    uint8_t attrs[3] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), 0x07};
    for (int k = 0; k < changes; ++k) {
      size_t i = rng() % cur.cells.size();
      cur.cells[i] = Cell{static_cast<uint8_t>(rng()), attrs[rng() % 3]};
    }
    cur.cursor_x = 1 + static_cast<int>(rng() % kScreenColumns);
    cur.cursor_y = 1 + static_cast<int>(rng() % kScreenRows);
    cur.cursor_hidden = rng() % 4 == 0;
    MiniTerminal term(last);
    term.Apply(Render(last, cur));
    // A failed ASSERT inside Apply only returns from Apply, so the test has to stop itself here.
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    for (size_t i = 0; i < cur.cells.size(); ++i) {
      // 00h and 20h share a glyph on the terminal.
      uint8_t want = cur.cells[i].ch == 0 ? ' ' : cur.cells[i].ch;
      uint8_t got = term.frame().cells[i].ch == 0 ? ' ' : term.frame().cells[i].ch;
      ASSERT_EQ(got, want) << "round " << round << " cell " << i;
      ASSERT_EQ(term.frame().cells[i].attr, cur.cells[i].attr) << "round " << round;
    }
    ASSERT_EQ(term.frame().cursor_x, cur.cursor_x) << round;
    ASSERT_EQ(term.frame().cursor_y, cur.cursor_y) << round;
    ASSERT_EQ(term.frame().cursor_hidden, cur.cursor_hidden) << round;
    // The next round starts from this frame, so later differences are taken between two busy
    // screens instead of from a blank one.
    last = cur;
  }
}

// ---- Key decoding ----

}  // namespace
}  // namespace folio
