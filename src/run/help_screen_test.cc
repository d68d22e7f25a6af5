/*
 * Runs the whole help screen against a fake kit, then inspects what is left: the text and colours
 * in the cells, the cursor, the recorded delays and the calls to the link driver.
 */
#include "run/help_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_test_support.h"

namespace folio {
namespace {

using door_test::RowText;
using run_test::EndCode;
using run_test::FakeKit;

TEST(HelpScreenTest, DrawnOnTheLocalConsoleAndEndsWithZero) {
  FakeKit fake;
  // The screen ends by throwing, so it has to run inside EndCode, which yields the exit code to
  // compare.
  EXPECT_EQ(EndCode([&] { ShowHelpScreen(fake.kit); }), 0);
  const LocalConsole& c = fake.console;
  // Compares exactly as many cells as the text has characters, so colour codes such as |w must not
  // appear in the expected strings.
  auto text_at = [&c](int x, int y, std::string_view text) {
    return RowText(c, y, x, x + static_cast<int>(text.size()) - 1) == text;
  };
  EXPECT_TRUE(text_at(30, 2, "\xFA\xFA Folioscope Creator \xFA\xFA"));
  EXPECT_TRUE(text_at(31, 3, "Release Version v1.1\xE1"));
  EXPECT_TRUE(text_at(25, 4, "No Parameters given \xFE Help Screen  "));
  EXPECT_TRUE(text_at(10, 21, "Folioscope Creator v1.1: By Brassmoth of The Nimbrook Crew"));
  EXPECT_TRUE(text_at(4, 8, " /U \xFE User Number \xFE Example /U:23 [User # 23]"));
  EXPECT_TRUE(
      text_at(4, 9, " /P \xFE Port Number \xFE Example /P:1 [Reads Info outta CHANNELS.CFG]"));
  // The line starts at column 4 with a blank, which puts "/U" at 5 (after |W), the square at 8
  // (after |D) and "User" at 10 (after |w).
  EXPECT_EQ(c.screen().at(5, 8).attr, 0x0F);
  EXPECT_EQ(c.screen().at(8, 8).attr, 0x08);
  EXPECT_EQ(c.screen().at(10, 8).attr, 0x07);
  EXPECT_EQ(c.screen().at(31, 3).attr, 0x0F);  // faded in: white
  EXPECT_EQ(c.screen().at(47, 3).attr, 0x07);  // after |w
  // The boxes end spanning the screen: top box rows 1-5, middle 7-19, bottom 20-23.
  for (int top : {1, 7, 20}) {
    SCOPED_TRACE(top);
    EXPECT_EQ(c.screen().at(1, top).ch, 0xDA);
    EXPECT_EQ(c.screen().at(79, top).ch, 0xBF);
    EXPECT_EQ(c.screen().at(80, top + 1).ch, 0xDB);
  }
  EXPECT_EQ(RowText(c, 23, 3, 80), std::string(78, '\xDF'));
  EXPECT_EQ(c.WhereX(), 1);
  EXPECT_EQ(c.WhereY(), 24);
  const std::vector<int>& delays = fake.device.delays();
  // Three texts fade at 150 and one at 250, which comes to four delays for each.
  EXPECT_EQ(std::count(delays.begin(), delays.end(), 150), 12);
  EXPECT_EQ(std::count(delays.begin(), delays.end(), 250), 4);
  EXPECT_EQ(fake.driver.total_calls(), 0);  // the link is never opened
  EXPECT_EQ(fake.device.pending_keys(), 0u);
}

}  // namespace
}  // namespace folio
