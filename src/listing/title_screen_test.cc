/*
 * Draws the title art for each fixture test into a fake console and a recording line driver, then
 * checks both ends: the cells on the local screen and the bytes sent to the caller. The screen
 * tests hold the art to its rows, frames and blank fields. The TitleScreenTexts tests draw
 * nothing; they fetch the raw texts by index and parse their escape sequences.
 */
#include "listing/title_screen.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "console/local_console.h"
#include "door/door_kit.h"
#include "door/door_test_support.h"
#include "platform/console_devices/fake_console_device.h"

namespace folio {
namespace {

using door_test::RowText;

// The title art drawn as the run sequence draws it: link open to a caller, cursor at
// column 1, row 4 of a clear screen, with a marker on row 1 that a scroll would move.
class TitleScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit_.link().FossilOpen(1);
    console_.GotoXY(1, 1);
    console_.Write("marker");
    kit_.output().DoorGotoXY(1, 4);
    // Drops anything sent up to here, so that port 0 holds the art's bytes alone;
    // CallerReceivesEveryTextWithALineEnd compares them exactly.
    driver_.port(0).sent.clear();
    DrawTitleScreen(kit_.output());
  }

  uint8_t Ch(int x, int y) const { return console_.screen().at(x, y).ch; }
  uint8_t Fg(int x, int y) const { return console_.screen().at(x, y).attr & 0x0F; }
  std::string Picture() const { return device_.ScreenText(); }

  // console_ is built from device_, and kit_ from console_ and driver_, so this order must stay.
  FakeConsoleDevice device_;
  LocalConsole console_{device_};
  door_test::RecordingFossilDriver driver_;
  DoorKit kit_{console_, driver_};
};

TEST_F(TitleScreenTest, StaysWithinRowsFourToTwentyAndEndsOnRowTwentyOne) {
  EXPECT_EQ(RowText(console_, 1, 1, 6), "marker") << Picture();
  for (int y : {2, 3, 21, 22, 23, 24, 25}) {
    EXPECT_EQ(RowText(console_, y), std::string(80, ' ')) << "row " << y << "\n" << Picture();
  }
  for (int y = 4; y <= 20; ++y) {
    EXPECT_NE(RowText(console_, y), std::string(80, ' ')) << "row " << y;
  }
  EXPECT_EQ(console_.WhereX(), 1);
  EXPECT_EQ(console_.WhereY(), 21);
}

TEST_F(TitleScreenTest, BarRowLeavesTheBarAndPercentageFieldsEmpty) {
  EXPECT_EQ(Ch(39, 18), 0xB3);
  EXPECT_EQ(Ch(67, 18), 0xB3);
  EXPECT_EQ(RowText(console_, 18, 40, 66), std::string(27, ' ')) << Picture();
  EXPECT_EQ(RowText(console_, 18, 68, 71), std::string(4, ' ')) << Picture();
}

TEST_F(TitleScreenTest, TitleTextStandsOnRowFive) {
  const std::string title = "\xFA\xFA The Nimbrook Crew \xFE Folioscope Creator v1.1\xE1 \xFA\xFA";
  const std::string row = RowText(console_, 5);
  const size_t at = row.find(title);
  ASSERT_NE(at, std::string::npos) << Picture();
  // About the middle of the box (columns 2 to 78).
  const int left = static_cast<int>(at) + 1 - 2;
  // `at` is 0-based and columns are 1-based. The title has 50 characters, so with `at` = 14 it
  // covers columns 15 to 64, leaving left = 13 and right = 14. The two add up to 27 wherever it
  // stands, so the limit of 8 accepts left from 10 to 17.
  const int right = 78 - (static_cast<int>(at) + static_cast<int>(title.size()));
  EXPECT_LE(std::abs(left - right), 8) << left << " " << right;
  // Letters alternate between light grey and bright white; the dots are dark grey and grey.
  std::set<uint8_t> letter_colours;
  for (size_t i = 0; i < title.size(); ++i) {
    const int x = static_cast<int>(at + i) + 1;
    if (std::isalpha(static_cast<unsigned char>(title[i]))) letter_colours.insert(Fg(x, 5));
  }
  EXPECT_EQ(letter_colours, (std::set<uint8_t>{0x07, 0x0F}));
  EXPECT_EQ(Fg(static_cast<int>(at) + 1, 5), 0x08);
  EXPECT_EQ(Fg(static_cast<int>(at) + 2, 5), 0x07);
}

// The frames' corners, sides and edges, and the colour family of each frame.
TEST_F(TitleScreenTest, FramesStandWhereTheProgressScreenNeedsThem) {
  struct Corner {
    int x, y;
    uint8_t ch;
  };
  const Corner corners[] = {
      {2, 4, 0xDA},   {78, 4, 0xBF},  {2, 6, 0xC0},   {78, 6, 0xD9},   // title box
      {2, 8, 0xDA},   {78, 8, 0xBF},  {2, 18, 0xC0},  {78, 18, 0xD9},  // large frame
      {33, 17, 0xDA}, {72, 17, 0xBF}, {33, 19, 0xC0}, {72, 19, 0xD9},  // bar frame
      {2, 5, ':'},    {78, 5, ':'},   {33, 18, ':'},  {72, 18, ':'},
  };
  for (const Corner& c : corners) {
    EXPECT_EQ(Ch(c.x, c.y), c.ch) << "column " << c.x << " row " << c.y << "\n" << Picture();
  }
  // A side may be dotted or solid, and masking with 7 lets bright magenta (13) pass as well as
  // plain (5).
  for (int y = 9; y <= 16; ++y) {
    for (int x : {2, 78}) {
      EXPECT_TRUE(Ch(x, y) == ':' || Ch(x, y) == 0xB3) << "column " << x << " row " << y;
      EXPECT_EQ(Fg(x, y) & 7, 5) << "column " << x << " row " << y;  // magenta
    }
  }
  // Each strip lies one row under its box, starts four columns right of the box's left side and
  // ends one past its right: 2 to 78 gives 6 to 79, and 33 to 72 gives 37 to 73.
  for (int x = 6; x <= 79; ++x) EXPECT_EQ(Ch(x, 7), 0xDF) << "column " << x;
  for (int x = 37; x <= 73; ++x) EXPECT_EQ(Ch(x, 20), 0xDF) << "column " << x;
  for (int x = 20; x <= 60; ++x) {
    EXPECT_EQ(Ch(x, 4), 0xC4);
    EXPECT_EQ(Fg(x, 4) & 7, 3) << "title box edge, column " << x;  // cyan
    EXPECT_EQ(Ch(x, 8), 0xC4);
    EXPECT_EQ(Fg(x, 8) & 7, 5) << "large frame edge, column " << x;
  }
  for (int x = 40; x <= 66; ++x) {
    EXPECT_EQ(Ch(x, 17), 0xC4);
    EXPECT_EQ(Fg(x, 17) & 7, 3) << "bar frame edge, column " << x;
    EXPECT_EQ(Ch(x, 19), 0xC4);
  }
}

TEST(TitleScreenTexts, FourteenthAndThirtySixthAreTheSame) {
  EXPECT_EQ(TitleScreenText(13), TitleScreenText(35));
  // Without this, a function that gave one text for every index would pass.
  EXPECT_NE(TitleScreenText(13), TitleScreenText(12));
}

// Every text holds only the cursor and colour sequences the art is made of, and only box,
// block, shade and dot characters besides the title words.
TEST(TitleScreenTexts, HoldOnlyTheArtsSequencesAndCharacters) {
  const std::set<int> sgr_allowed = {0, 1, 30, 35, 36, 37, 40, 47};
  const std::string_view art_chars =
      "\xDA\xBF\xC0\xD9\xC4\xB3\xDB\xDC\xDD\xDE\xDF\xB0\xB1\xB2\xFA\xFE: ";
  for (int i = 0; i < kTitleScreenTexts; ++i) {
    SCOPED_TRACE("text " + std::to_string(i + 1));
    const std::string_view text = TitleScreenText(i);
    size_t pos = 0;
    // The first text goes left 255 columns, which stops at column 1, then right one to column 2.
    // These 10 bytes are skipped here because the switch below rejects a sequence ending in D.
    if (i == 0) {
      ASSERT_EQ(text.substr(0, 10), "\x1B[255D\x1B[1C");
      pos = 10;
    }
    while (pos < text.size()) {
      const uint8_t c = static_cast<uint8_t>(text[pos]);
      if (c != 0x1B) {
        const bool word = std::isalnum(c) || c == '.' || c == 0xE1;
        EXPECT_TRUE(word || art_chars.find(static_cast<char>(c)) != std::string_view::npos)
            << "byte " << std::hex << int{c} << " at " << std::dec << pos;
        ++pos;
        continue;
      }
      // The shortest sequence has three bytes, ESC, [ and a letter; this check keeps the reads
      // below inside the text.
      ASSERT_LT(pos + 2, text.size());
      ASSERT_EQ(text[pos + 1], '[');
      size_t end = pos + 2;
      while (end < text.size() &&
             (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == ';')) {
        ++end;
      }
      ASSERT_LT(end, text.size());
      const std::string params(text.substr(pos + 2, end - pos - 2));
      switch (text[end]) {
        case 'm': {
          ASSERT_FALSE(params.empty());
          size_t from = 0;
          // "0;1;35" gives 0, 1 and 35, then from = 7 passes the size of 6 and ends the loop. An
          // empty parameter makes stoi throw, which fails the test.
          while (from <= params.size()) {
            size_t semi = params.find(';', from);
            if (semi == std::string::npos) semi = params.size();
            const int n = std::stoi(params.substr(from, semi - from));
            EXPECT_TRUE(sgr_allowed.count(n)) << "SGR " << n;
            from = semi + 1;
          }
          break;
        }
        case 'C': {
          const int n = std::stoi(params);
          EXPECT_TRUE(n >= 1 && n <= 74) << "ESC [" << params << "C";
          break;
        }
        // Accepts only the bare form, one row up. 41 line ends from row 4 would run off the 25
        // rows, so some texts must climb back for the art to end on row 21.
        case 'A':
          EXPECT_EQ(params, "");
          break;
        default:
          ADD_FAILURE() << "sequence ESC [" << params << text[end];
      }
      pos = end + 1;
    }
  }
}

TEST_F(TitleScreenTest, CallerReceivesEveryTextWithALineEnd) {
  std::string expected;
  for (int i = 0; i < kTitleScreenTexts; ++i) {
    expected += TitleScreenText(i);
    expected += "\r\n";
  }
  EXPECT_EQ(driver_.sent(0), expected);
}

}  // namespace
}  // namespace folio
