/*
 * Feeds byte strings to a CallerScreen and looks at the cells, the cursor and the reading state
 * left behind. A table covers the sequences one by one; the other tests cover scrolling and input
 * that arrives a byte at a time, which goes through a different reader than a whole string does.
 */
#include "platform/line/caller_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace folio {
namespace {

CallerScreen Fed(std::string_view bytes) {
  CallerScreen screen;
  screen.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return screen;
}

Cell At(const CallerScreen& screen, int x, int y) {
  // x and y count from 1, like the cursor: column 1 of row 2 is cell 80.
  return screen.frame().cells[(y - 1) * kScreenColumns + (x - 1)];
}

// What a BBS terminal shows for the door's sequences: one case per row of the table, the
// cell looked at, its byte and attribute, and where the cursor ends.
TEST(CallerScreenTest, ShowsWhatABbsTerminalShows) {
  // Two attributes worked through: 0;33;41;1 gives PC colours 6 on 4 with bold, 6 + 8 + 40h = 4Eh;
  // 34;47 followed by 7 turns 1 on 7 into 7 on 1, 17h. Where a case draws nothing, the cell is
  // blank and the cursor is what shows whether the move was right.
  const struct {
    const char* name;
    std::string bytes;
    int x, y;  // the cell looked at
    uint8_t ch, attr;
    int cursor_x, cursor_y;
  } cases[] = {
      {"text", "ab", 2, 1, 'b', 0x07, 3, 1},
      {"goto", "\x1b[10;20HZ", 20, 10, 'Z', 0x07, 21, 10},
      {"goto defaults", "\x1b[5;5H\x1b[HQ", 1, 1, 'Q', 0x07, 2, 1},
      {"door colour", "\x1b[0;33;41;1mY", 1, 1, 'Y', 0x4E, 2, 1},
      {"bold kept", "\x1b[0;1m\x1b[34mB", 1, 1, 'B', 0x09, 2, 1},
      {"partial colour keeps background", "\x1b[0;44m\x1b[1;36mC", 1, 1, 'C', 0x1B, 2, 1},
      {"blink", "\x1b[0;5;32mG", 1, 1, 'G', 0x82, 2, 1},
      {"reset", "\x1b[0;1;31m\x1b[0mR", 1, 1, 'R', 0x07, 2, 1},
      {"empty parameter resets", "\x1b[0;1;31m\x1b[mR", 1, 1, 'R', 0x07, 2, 1},
      {"reverse", "\x1b[0;34;47m\x1b[7mV", 1, 1, 'V', 0x17, 2, 1},
      {"cursor forward", "\x1b[2;1H\x1b[15CF", 16, 2, 'F', 0x07, 17, 2},
      {"forward stops at the edge", "\x1b[1;79H\x1b[9C", 80, 1, ' ', 0x07, 80, 1},
      {"back 255 to column 1", "abc\x1b[255DX", 1, 1, 'X', 0x07, 2, 1},
      {"up stops at row 1", "\x1b[3;4H\x1b[5A", 4, 1, ' ', 0x07, 4, 1},
      {"down", "\x1b[3;4H\x1b[2B", 4, 5, ' ', 0x07, 4, 5},
      {"CR LF", "ab\r\ncd", 2, 2, 'd', 0x07, 3, 2},
      {"backspace", "ab\bX", 2, 1, 'X', 0x07, 3, 1},
      {"tab", "a\tT", 9, 1, 'T', 0x07, 10, 1},
      {"column 80 wraps", "\x1b[1;80HAB", 1, 2, 'B', 0x07, 2, 2},
      {"a control glyph is drawn", "\x01", 1, 1, 0x01, 0x07, 2, 1},
      {"NUL and BEL are not", "\x07" + std::string(1, '\0') + "n", 1, 1, 'n', 0x07, 2, 1},
      {"code page 437 bytes", "\xDB\xFE", 2, 1, 0xFE, 0x07, 3, 1},
      {"clear homes", "\x1b[5;5Hx\x1b[0;44m\x1b[2J", 5, 5, ' ', 0x17, 1, 1},
      {"clear to the end", "abcd\x1b[1;3H\x1b[0J", 3, 1, ' ', 0x07, 3, 1},
      {"clear from the start", "abcd\x1b[1;3H\x1b[1J", 4, 1, 'd', 0x07, 3, 1},
      {"line end cleared", "abcd\x1b[1;2H\x1b[K", 2, 1, ' ', 0x07, 2, 1},
      {"line start cleared", "abcd\x1b[1;2H\x1b[1K", 3, 1, 'c', 0x07, 2, 1},
      {"save and restore", "\x1b[4;7H\x1b[s\x1b[20;20H\x1b[uS", 7, 4, 'S', 0x07, 8, 4},
      {"modes change nothing", "\x1b[?7l\x1b[?25hM", 1, 1, 'M', 0x07, 2, 1},
      {"a report request draws nothing", "\x1b[6nP", 1, 1, 'P', 0x07, 2, 1},
  };
  for (const auto& c : cases) {
    const CallerScreen screen = Fed(c.bytes);
    EXPECT_EQ(At(screen, c.x, c.y), (Cell{c.ch, c.attr})) << c.name;
    EXPECT_EQ(screen.frame().cursor_x, c.cursor_x) << c.name;
    EXPECT_EQ(screen.frame().cursor_y, c.cursor_y) << c.name;
    // Catches a sequence that never ended, which the cell and the cursor alone might not show.
    EXPECT_TRUE(screen.InGround()) << c.name;
  }
}

TEST(CallerScreenTest, ScrollsBelowRow25AndAfterItsLastCell) {
  // The line feed comes with the cursor in row 25, so every row moves up one: "bottom" lands in
  // row 24 and row 25 is blank.
  CallerScreen screen = Fed("top\x1b[25;1Hbottom\r\n");
  EXPECT_EQ(At(screen, 1, 24), (Cell{'b', 0x07}));
  EXPECT_EQ(At(screen, 1, 25), (Cell{' ', 0x07}));
  EXPECT_EQ(At(screen, 1, 1), (Cell{' ', 0x07}));  // "top" went off the screen
  // Drawing in the last cell wraps at once and so scrolls too, with no byte after it.
  screen = Fed("\x1b[25;80HZ");
  EXPECT_EQ(At(screen, 80, 24), (Cell{'Z', 0x07}));
  EXPECT_EQ(screen.frame().cursor_y, 25);
}

TEST(CallerScreenTest, ASequenceSplitAcrossFeedsIsOneSequence) {
  CallerScreen whole = Fed("\x1b[12;34H\x1b[0;1;33mN");
  CallerScreen split;
  const std::string bytes = "\x1b[12;34H\x1b[0;1;33mN";
  for (char c : bytes) {
    // With one byte per call WholeSequence finds nothing after the ESC and gives up, so Sequence
    // reads these, while the whole string above took the other path.
    split.Feed(reinterpret_cast<const uint8_t*>(&c), 1);
    if (c == '[') {
      EXPECT_FALSE(split.InGround());
    }
  }
  EXPECT_TRUE(split.SameAs(whole));
  EXPECT_EQ(At(split, 34, 12), (Cell{'N', 0x0E}));
  // A single differing cell is enough: M for N, with cursor and pen alike.
  EXPECT_FALSE(whole.SameAs(Fed("\x1b[12;34H\x1b[0;1;33mM")));
}

}  // namespace
}  // namespace folio
