/*
 * Checks the two clearing routines on both sides: the cells and attributes of the local screen,
 * and the exact bytes a fake driver took for the caller. Each test first covers the screen with #
 * signs, so a cell that was wrongly cleared or wrongly kept stands out.
 */
#include "door/panel.h"

#include <gtest/gtest.h>

#include <string>

#include "console/local_console.h"
#include "door/door_kit.h"
#include "door/door_test_support.h"
#include "platform/console_devices/fake_console_device.h"

namespace folio {
namespace {

using door_test::RowText;

class PanelTest : public ::testing::Test {
 protected:
  // Leaves row 25 unfilled and the attribute at 1Eh, so the 0Fh the tests look for must come from
  // the routine under test.
  void FillScreen() {
    for (int y = 1; y <= 24; ++y) {
      console_.GotoXY(1, y);
      console_.Write(std::string(80, '#'));
    }
    console_.set_attr(0x1E);
  }

  FakeConsoleDevice device_;
  LocalConsole console_{device_};
  door_test::RecordingFossilDriver driver_;
  DoorKit kit_{console_, driver_};
};

TEST_F(PanelTest, ClearScreenClearsBothSides) {
  kit_.link().FossilOpen(1);
  FillScreen();
  // Opening the link has already logged calls; both records start afresh for the clear alone.
  driver_.port(0).sent.clear();
  driver_.calls.clear();
  DoorClearScreen(kit_);
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(RowText(console_, y), std::string(80, ' '));
  EXPECT_EQ(console_.screen().at(40, 12).attr, 0x0F);
  EXPECT_EQ(console_.WhereX(), 1);
  EXPECT_EQ(console_.WhereY(), 1);
  EXPECT_EQ(driver_.sent(0), "\x1B[0;1m\r\n\x1B[2J");
  // The clear goes out byte by byte after a carrier test.
  const std::string calls = driver_.calls;
  // Keeps size() - 4 below from wrapping; the four T are ESC, [, 2 and J, each sent alone.
  ASSERT_GE(calls.size(), 5u);
  EXPECT_EQ(calls.substr(calls.size() - 4), "TTTT");
  EXPECT_NE(calls.substr(0, calls.size() - 4).rfind('S'), std::string::npos);
}

TEST_F(PanelTest, ClearScreenWithTheLinkClosedIsLocalOnly) {
  FillScreen();
  DoorClearScreen(kit_);
  EXPECT_EQ(RowText(console_, 5), std::string(80, ' '));
  EXPECT_EQ(driver_.sent(0), "");
}

TEST_F(PanelTest, ClearPanelBlanksColumnsEightToSixtyNineOfRowsNineToSixteen) {
  kit_.link().FossilOpen(1);
  FillScreen();
  driver_.port(0).sent.clear();
  ClearPanel(kit_.output());
  for (int y = 1; y <= 24; ++y) {
    const bool panel = y >= 9 && y <= 16;
    EXPECT_EQ(RowText(console_, y, 1, 7), std::string(7, '#')) << "row " << y;
    EXPECT_EQ(RowText(console_, y, 8, 69), std::string(62, panel ? ' ' : '#')) << "row " << y;
    EXPECT_EQ(RowText(console_, y, 70, 80), std::string(11, '#')) << "row " << y;
    if (panel) {
      EXPECT_EQ(console_.screen().at(8, y).attr, 0x0F);
      EXPECT_EQ(console_.screen().at(69, y).attr, 0x0F);
    }
  }
  std::string expected;
  for (int y = 9; y <= 16; ++y) {
    // Columns 8 to 69 are 62 cells; each row is position, colour, blanks and a line end.
    expected += "\x1B[" + std::to_string(y) + ";8H\x1B[0;1m" + std::string(62, ' ') + "\r\n";
  }
  EXPECT_EQ(driver_.sent(0), expected);
}

}  // namespace
}  // namespace folio
