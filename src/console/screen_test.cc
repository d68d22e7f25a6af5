/*
 * Checks the cursor and cell rules of Screen with no device involved. One table of cases feeds two
 * tests: the first checks where Put leaves the cursor, the second that PutText gives the same
 * cells, cursor and bell count as Put byte by byte. The remaining tests look at cell contents and
 * attributes after control bytes, scrolling, clearing and cursor moves.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace folio {
namespace {

std::string RowText(const Screen& s, int y) {
  std::string row;
  for (int x = 1; x <= kScreenColumns; ++x) row += static_cast<char>(s.at(x, y).ch);
  return row;
}

// Goes through Put for each byte and drops its result, so bells are not counted here.
void Write(Screen& s, std::string_view text) {
  for (char c : text) s.Put(static_cast<uint8_t>(c));
}

struct PutCase {
  const char* name;
  int start_x, start_y;
  std::string text;
  int want_x, want_y;
};

class ScreenPutTest : public testing::TestWithParam<PutCase> {};

TEST_P(ScreenPutTest, MovesCursor) {
  const PutCase& c = GetParam();
  Screen s;
  s.GotoXY(c.start_x, c.start_y);
  Write(s, c.text);
  EXPECT_EQ(s.cursor_x(), c.want_x);
  EXPECT_EQ(s.cursor_y(), c.want_y);
}

// PutText takes a whole text in one pass; it must leave exactly what Put does byte by byte.
TEST_P(ScreenPutTest, PutTextMatchesPut) {
  const PutCase& c = GetParam();
  Screen by_byte;
  Screen whole;
  for (Screen* s : {&by_byte, &whole}) {
    s->GotoXY(1, 1);
    s->set_attr(0x1E);
    // 160 dots fill rows 1 and 2 in 0x1E. The case itself then writes in 0x4F, so a cell that one
    // way of writing touches and the other does not shows up in the comparison.
    Write(*s, std::string(2 * kScreenColumns, '.'));  // cells to overwrite and to scroll
    s->GotoXY(c.start_x, c.start_y);
    s->set_attr(0x4F);
  }
  int bells = 0;
  for (char ch : c.text) bells += by_byte.Put(static_cast<uint8_t>(ch)) ? 1 : 0;
  EXPECT_EQ(whole.PutText(c.text), bells);
  EXPECT_EQ(whole.cursor_x(), c.want_x);
  EXPECT_EQ(whole.cursor_y(), c.want_y);
  EXPECT_TRUE(whole.cells() == by_byte.cells());
}

// RunScrollsTwice, traced: from column 75 six letters finish row 24, 80 more fill row 25 and
// scroll, four remain, the line feed scrolls again, and 'z' leaves the cursor at (2,25). Text with
// a zero byte is given an explicit length, since a plain literal would end there.
INSTANTIATE_TEST_SUITE_P(
    Table, ScreenPutTest,
    testing::Values(PutCase{"Printable", 5, 3, "abc", 8, 3},
                    PutCase{"BackspaceMovesLeft", 5, 3, "\x08", 4, 3},
                    PutCase{"BackspaceStopsAtColumnOne", 1, 3, "\x08\x08", 1, 3},
                    PutCase{"CarriageReturn", 40, 3, "\r", 1, 3},
                    PutCase{"LineFeedKeepsColumn", 40, 3, "\n", 40, 4},
                    PutCase{"BellDoesNotMove", 40, 3, "\x07", 40, 3},
                    PutCase{"WrapAfterColumn80", 80, 3, "x", 1, 4},
                    PutCase{"WrapThenContinue", 79, 3, "xyz", 2, 4},
                    PutCase{"LineFeedOnBottomRowStays", 7, 25, "\n", 7, 25},
                    PutCase{"WriteAt80x25ScrollsToRow25", 80, 25, "x", 1, 25},
                    PutCase{"OtherControlBytesAdvance", 5, 3, std::string("\t\x1b\x00", 3), 8, 3},
                    PutCase{"RunWrapsMidway", 78, 3, "abcdef", 4, 4},
                    PutCase{"RunEndsAtColumn80", 77, 3, "abcd", 1, 4},
                    PutCase{"ControlsInsideRun", 5, 3, "ab\x07c\x08d\re\nf", 3, 4},
                    PutCase{"RunScrollsTwice", 75, 24, std::string(90, 'q') + "\r\nz", 2, 25}),
    [](const testing::TestParamInfo<PutCase>& info) { return std::string(info.param.name); });

TEST(ScreenTest, OtherControlBytesAreCells) {
  Screen s;
  Write(s, std::string("\t\x1b\x00\x7f", 4));
  EXPECT_EQ(s.at(1, 1).ch, 0x09);
  EXPECT_EQ(s.at(2, 1).ch, 0x1B);
  EXPECT_EQ(s.at(3, 1).ch, 0x00);
  EXPECT_EQ(s.at(4, 1).ch, 0x7F);
}

TEST(ScreenTest, PutReportsOnlyTheBell) {
  Screen s;
  // The counter is an int because a uint8_t could never reach 256 and the loop would not end.
  for (int ch = 0; ch < 256; ++ch) {
    EXPECT_EQ(s.Put(static_cast<uint8_t>(ch)), ch == 0x07) << ch;
  }
  EXPECT_EQ(s.at(1, 1).ch, 0x00);  // the bell drew nothing
}

TEST(ScreenTest, BackspaceDoesNotErase) {
  Screen s;
  // The cursor goes back from column 3 to column 2, yet the 'b' in column 2 stays.
  Write(s, "ab\x08");
  EXPECT_EQ(RowText(s, 1).substr(0, 2), "ab");
  EXPECT_EQ(s.cursor_x(), 2);
}

TEST(ScreenTest, WriteAt80x25ScrollsWholeScreenWithBlankRowInCurrentAttr) {
  Screen s;
  s.set_attr(0x1E);
  for (int y = 1; y <= kScreenRows; ++y) {
    s.GotoXY(1, y);
    // Labels the rows 'A' to 'Y' in column 1, so that each row can be recognised after it has
    // moved up.
    Write(s, std::string(1, static_cast<char>('A' + y - 1)));
  }
  s.set_attr(0x4F);
  s.GotoXY(80, 25);
  Write(s, "z");
  EXPECT_EQ(s.at(1, 1).ch, 'B');
  EXPECT_EQ(s.at(1, 23).ch, 'X');
  EXPECT_EQ(s.at(1, 24).ch, 'Y');
  // The 'z' was stored in row 25 before the scroll and moved up with its row.
  EXPECT_EQ(s.at(80, 24).ch, 'z');
  EXPECT_EQ(s.at(80, 24).attr, 0x4F);
  EXPECT_EQ(RowText(s, 25), std::string(80, ' '));
  for (int x = 1; x <= kScreenColumns; ++x) EXPECT_EQ(s.at(x, 25).attr, 0x4F);
}

TEST(ScreenTest, LineFeedOnBottomRowScrolls) {
  Screen s;
  Write(s, "top");
  s.GotoXY(10, 25);
  // The word takes columns 10 to 15. The line feed scrolls but keeps column 16.
  Write(s, "bottom\n");
  EXPECT_EQ(RowText(s, 1), std::string(80, ' '));
  EXPECT_EQ(RowText(s, 24).substr(9, 6), "bottom");
  EXPECT_EQ(s.cursor_x(), 16);
}

TEST(ScreenTest, GotoXYIgnoresPositionsOffTheScreen) {
  // One position beyond each of the four edges, and one with both values negative. A new screen
  // for each case keeps one result from hiding another.
  const int bad[][2] = {{0, 5}, {81, 5}, {5, 0}, {5, 26}, {-1, -1}};
  for (const auto& p : bad) {
    Screen s;
    s.GotoXY(10, 12);
    s.GotoXY(p[0], p[1]);
    EXPECT_EQ(s.cursor_x(), 10) << p[0] << "," << p[1];
    EXPECT_EQ(s.cursor_y(), 12) << p[0] << "," << p[1];
  }
  // The far corner itself is still on the screen and must be accepted.
  Screen s;
  s.GotoXY(80, 25);
  EXPECT_EQ(s.cursor_x(), 80);
  EXPECT_EQ(s.cursor_y(), 25);
}

TEST(ScreenTest, ClearFillsInCurrentAttrAndHomesCursor) {
  Screen s;
  Write(s, "junk");
  s.GotoXY(30, 9);
  s.set_attr(0x17);
  s.Clear();
  EXPECT_EQ(s.cursor_x(), 1);
  EXPECT_EQ(s.cursor_y(), 1);
  for (const Cell& c : s.cells()) EXPECT_EQ(c, (Cell{' ', 0x17}));
}

TEST(ScreenTest, ClearEolBlanksToColumn80AndKeepsCursor) {
  Screen s;
  s.GotoXY(1, 2);
  Write(s, std::string(80, 'x'));  // fills row 2, cursor wraps to row 3
  Write(s, "next");
  s.GotoXY(11, 2);
  s.set_attr(0x20);
  s.ClearEol();
  EXPECT_EQ(RowText(s, 2), std::string(10, 'x') + std::string(70, ' '));
  // The attribute changes exactly at the cursor: column 10 keeps the old one, columns 11 to 80
  // take 0x20.
  EXPECT_EQ(s.at(10, 2).attr, 0x07);
  EXPECT_EQ(s.at(11, 2).attr, 0x20);
  EXPECT_EQ(s.at(80, 2).attr, 0x20);
  EXPECT_EQ(RowText(s, 3).substr(0, 4), "next");
  EXPECT_EQ(s.cursor_x(), 11);
  EXPECT_EQ(s.cursor_y(), 2);
}

}  // namespace
}  // namespace folio
