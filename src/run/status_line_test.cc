/*
 * Checks the caller's row by drawing it on a fake console and reading back characters, attributes
 * and cursor. Each test builds a user record from plain field values, runs the real drawing code
 * over it, and compares screen cells by column. Most checks rest on the same layout: fields start
 * at columns 1, 30, 45, 60, 66 and 71, with three separator cells before each one after the first.
 */
#include "run/status_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/host_records.h"
#include "run/run_test_support.h"

namespace folio {
namespace {

using door_test::RowText;
using run_test::FakeKit;

// Texts 2 and 3 default to exactly 12 characters, blanks included, so padding to 12 adds nothing
// and their own blanks show where they fall.
struct UserFields {
  std::string text1 = "Sysop";
  std::string text2 = "555-1234    ";
  std::string text3 = "  Hometown  ";
  std::string text4 = "M";
  int16_t level = 255;
};

// Blanks go in first, so a text shorter than its field ends in blanks. The level must be written
// after that fill, low byte first: -20 is stored as EC FF.
RunState StateFor(const UserFields& user) {
  RunState state;
  auto& bytes = state.user_record.bytes;
  bytes.fill(' ');
  auto put = [&bytes](size_t offset, size_t width, const std::string& text) {
    // The copy stops at the field's width, so a longer text cannot run into the bytes after it.
    std::memcpy(bytes.data() + offset, text.data(), std::min(width, text.size()));
  };
  put(host::kUserStatus1, 40, user.text1);
  put(host::kUserStatus2, 12, user.text2);
  put(host::kUserStatus3, 12, user.text3);
  put(host::kUserStatus4, 3, user.text4);
  bytes[host::kUserLevel] = static_cast<uint8_t>(user.level & 0xFF);
  bytes[host::kUserLevel + 1] = static_cast<uint8_t>((user.level >> 8) & 0xFF);
  return state;
}

class StatusLineTest : public ::testing::Test {
 protected:
  // Marks on the screen show which cells the line leaves alone.
  static CellGrid Marked() {
    CellGrid cells;
    cells.fill(Cell{'.', 0x1E});
    return cells;
  }
  // Row 25 after drawing the line for `user`.
  std::string Draw(const UserFields& user) {
    ShowStatusLine(StateFor(user), fake_.console, fake_.kit.output());
    return RowText(fake_.console, 25);
  }

  FakeKit fake_{Marked()};
};

// Holds only the visible characters, since the row text read back carries no colour codes.
const char kSeparator[] = "\xDE\xDB\xDD";

TEST_F(StatusLineTest, ColumnsAndColours) {
  const std::string row = Draw(UserFields());
  // The last field's 6 blanks and the 2 that follow it give 8, ending at column 78; the two dots
  // are marks left untouched in columns 79 and 80.
  const std::string expected = std::string("Sysop") + std::string(21, ' ') + kSeparator +
                               "555-1234    " + kSeparator + "  Hometown  " + kSeparator + "255" +
                               kSeparator + "M " + kSeparator + std::string(8, ' ') + "..";
  EXPECT_EQ(row, expected);
  const Screen& screen = fake_.console.screen();
  struct Span {
    int from, to;
    uint8_t attr;
  } spans[] = {{1, 26, 0x70},  {27, 27, 0x0B}, {28, 28, 0x03}, {29, 29, 0x08},
               {30, 41, 0x70}, {42, 42, 0x0B}, {43, 43, 0x03}, {44, 44, 0x08},
               {45, 56, 0x70}, {60, 62, 0x70}, {66, 67, 0x70}, {68, 68, 0x0B},
               {69, 69, 0x03}, {70, 70, 0x08}, {71, 78, 0x70}, {79, 80, 0x1E}};
  for (const Span& span : spans) {
    for (int x = span.from; x <= span.to; ++x) {
      EXPECT_EQ(screen.at(x, 25).attr, span.attr) << "column " << x;
    }
  }
  for (int x : {57, 63}) {  // the other two separators
    EXPECT_EQ(screen.at(x, 25).attr, 0x0B);
    EXPECT_EQ(screen.at(x + 1, 25).attr, 0x03);
    EXPECT_EQ(screen.at(x + 2, 25).attr, 0x08);
  }
  // Row 24 still holding its marks shows that drawing on the bottom row did not scroll the screen.
  EXPECT_EQ(RowText(fake_.console, 24), std::string(80, '.'));
  EXPECT_EQ(fake_.console.attr(), 0x70);  // left at the plate colour
  EXPECT_EQ(fake_.console.WhereX(), 79);
  EXPECT_EQ(fake_.console.WhereY(), 25);
}

TEST_F(StatusLineTest, FieldEdges) {
  struct Case {
    const char* what;
    UserFields user;
    int column;         // first screen column of the field
    std::string shown;  // what the field's plate shows
  };
  UserFields base;
  // Changes a copy, so each case differs from the defaults in one field and cases cannot affect
  // each other.
  auto with = [&base](auto change) {
    UserFields user = base;
    change(user);
    return user;
  };
  // Too long a value loses its right end, numbers included: 1000 shows as 100 and -32768 as -32.
  // Text 2 keeps its trailing blanks, so it is not pushed to the right.
  const Case cases[] = {
      {"30-character text 1",
       with([](UserFields& u) { u.text1 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"; }), 1,
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {"text 1 of 40", with([](UserFields& u) { u.text1 = std::string(40, 'Q'); }), 1,
       std::string(26, 'Q')},
      {"level 50", with([](UserFields& u) { u.level = 50; }), 60, " 50"},
      {"level 5", with([](UserFields& u) { u.level = 5; }), 60, "  5"},
      {"level 1000", with([](UserFields& u) { u.level = 1000; }), 60, "100"},
      {"level -20", with([](UserFields& u) { u.level = -20; }), 60, "-20"},
      {"level -100", with([](UserFields& u) { u.level = -100; }), 60, "-10"},
      {"level -1", with([](UserFields& u) { u.level = -1; }), 60, " -1"},
      {"level -32768", with([](UserFields& u) { u.level = -32768; }), 60, "-32"},
      {"text 4 of 3", with([](UserFields& u) { u.text4 = "XYZ"; }), 66, "XY"},
      {"text 4 blank", with([](UserFields& u) { u.text4 = "   "; }), 66, "  "},
      {"text 2 stored with trailing blanks", with([](UserFields& u) { u.text2 = "ABCDEFGH    "; }),
       30, "ABCDEFGH    "},
      {"text 3 as stored", with([](UserFields& u) { u.text3 = "    12345678"; }), 45,
       "    12345678"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new console for each case keeps an earlier case's row from satisfying this one.
    FakeKit fake;
    ShowStatusLine(StateFor(c.user), fake.console, fake.kit.output());
    EXPECT_EQ(RowText(fake.console, 25, c.column, c.column + static_cast<int>(c.shown.size()) - 1),
              c.shown);
    // Every field keeps its width: the separators stay in place.
    for (int x : {27, 42, 57, 63, 68}) EXPECT_EQ(fake.console.screen().at(x, 25).ch, 0xDE) << x;
  }
}

TEST_F(StatusLineTest, NothingReachesTheCaller) {
  // The kit starts with its link closed, so it is opened here to give stray output a way to reach
  // the driver. Port 1 of the link is index 0 in the fake driver.
  fake_.kit.link().FossilOpen(1);
  // Counted after opening, so that only bytes sent by the drawing itself would make a difference.
  const size_t before = fake_.driver.sent(0).size();
  Draw(UserFields());
  EXPECT_EQ(fake_.driver.sent(0).size(), before);
  EXPECT_EQ(fake_.driver.port(0).transmit_calls, 0);
}

}  // namespace
}  // namespace folio
