#include "door/windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/local_console.h"
#include "door/door_kit.h"
#include "door/door_test_support.h"
#include "platform/console_devices/fake_console_device.h"
#include "platform/runtime/program_end.h"

namespace folio {
namespace {

using door_test::RecordingFossilDriver;
using door_test::RowText;

class WindowsTest : public ::testing::Test {
 protected:
  void OpenLink() {
    kit_.link().FossilOpen(1);
    driver_.calls.clear();
  }
  const Cell& At(int x, int y) const { return console_.screen().at(x, y); }
  // Runs the fatal window and returns its exit code.
  int RunFatal(std::string_view l1, std::string_view l2, std::string_view l3, int code) {
    try {
      windows_.FatalErrorWindow(l1, l2, l3, code, 50);
    } catch (const ProgramEnd& end) {
      return end.code();
    }
    ADD_FAILURE() << "FatalErrorWindow returned";
    return -1;
  }

  FakeConsoleDevice device_;
  LocalConsole console_{device_};
  RecordingFossilDriver driver_;
  DoorKit kit_{console_, driver_};
  Windows& windows_ = kit_.windows();
};

TEST_F(WindowsTest, BoxWidth40WithShadow) {
  windows_.DrawBox(10, 5, 40, 3, 1, true);
  struct Expect {
    int x, y;
    uint8_t ch, attr;
  };
  // clang-format off
  const Expect cells[] = {
      {10, 5, 0xDA, 0x0F}, {11, 5, 0xC4, 0x0F}, {20, 5, 0xC4, 0x0F},  // i = 10
      {21, 5, 0xC4, 0x0B}, {22, 5, 0xC4, 0x0F}, {23, 5, 0xC4, 0x0B},  // first gradient point
      {33, 5, 0xC4, 0x0B}, {34, 5, 0xC4, 0x03}, {35, 5, 0xC4, 0x0B}, {36, 5, 0xC4, 0x03},
      {49, 5, 0xC4, 0x03}, {50, 5, 0xC4, 0x08}, {51, 5, 0xC4, 0x03}, {52, 5, 0xC4, 0x08},
      {59, 5, 0xC4, 0x08}, {60, 5, 0xBF, 0x08}, {61, 5, ' ', 0x07},
      {10, 6, 0xB3, 0x0F}, {11, 6, ' ', 0x0F}, {59, 8, ' ', 0x0F},
      {60, 8, 0xB3, 0x08}, {61, 8, 0xDB, 0x08}, {62, 8, ' ', 0x07},
      {10, 9, 0xC0, 0x0F}, {50, 9, 0xC4, 0x08}, {60, 9, 0xD9, 0x08}, {61, 9, 0xDB, 0x08},
      {10, 10, ' ', 0x0F}, {11, 10, ' ', 0x0F}, {12, 10, 0xDF, 0x0F},
      {21, 10, 0xDF, 0x0F}, {22, 10, 0xDF, 0x0B},                      // shadow point i = 10
      {36, 10, 0xDF, 0x0B}, {37, 10, 0xDF, 0x03},                      // i = 22
      {50, 10, 0xDF, 0x03}, {51, 10, 0xDF, 0x08},                      // i = 33
      {61, 10, 0xDF, 0x08}, {62, 10, ' ', 0x07}, {10, 11, ' ', 0x07},
  };
  // clang-format on
  for (const Expect& e : cells) {
    SCOPED_TRACE(testing::Message() << "(" << e.x << "," << e.y << ")");
    EXPECT_EQ(At(e.x, e.y).ch, e.ch);
    EXPECT_EQ(At(e.x, e.y).attr, e.attr);
  }
  EXPECT_EQ(RowText(console_, 5, 11, 59), std::string(49, '\xC4'));
  EXPECT_EQ(RowText(console_, 10, 12, 61), std::string(50, '\xDF'));
}

TEST_F(WindowsTest, NarrowBoxesHaveFewerGradientPoints) {
  struct Case {
    int width;
    int top_right;    // column of the top-right corner
    int side_right;   // column of the right side
    uint8_t attr_at;  // attribute of the second line character
  };
  // Width 1: no point, so the top edge is shorter than the inside; width 2: one point
  // (i = 1); width 3: two.
  const Case cases[] = {{1, 7, 16, 0x0F}, {2, 11, 17, 0x0B}, {3, 15, 18, 0x0B}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    console_.set_attr(0x07);
    console_.Clear();
    windows_.DrawBox(5, 2, c.width, 1, 1, false);
    EXPECT_EQ(At(c.top_right, 2).ch, 0xBF);
    EXPECT_EQ(RowText(console_, 2, 6, c.top_right - 1), std::string(c.top_right - 6, '\xC4'));
    EXPECT_EQ(At(c.side_right, 3).ch, 0xB3);
    EXPECT_EQ(At(c.side_right + 1, 3).ch, ' ');  // no shadow
    EXPECT_EQ(At(c.top_right, 4).ch, 0xD9);
    EXPECT_EQ(At(7, 2).attr, c.attr_at);
    EXPECT_EQ(RowText(console_, 5, 1, 80), std::string(80, ' '));
  }
}

TEST_F(WindowsTest, FadeInTextPassesDimToBright) {
  OpenLink();
  windows_.FadeInText(5, 4, "ok|Rx", 30, 7);
  EXPECT_EQ(RowText(console_, 4, 5, 8), "okx ");
  EXPECT_EQ(At(5, 4).attr, 0x0F);  // last pass in L1
  EXPECT_EQ(At(7, 4).attr, 0x0C);  // the text's own code wins
  EXPECT_EQ(device_.delays(), (std::vector<int>{30, 30, 30, 30}));
  // Four passes in D, y, Y, W; placing is local only, so the caller sees no cursor moves.
  EXPECT_EQ(driver_.sent(0),
            "\x1B[0;30;1mok\x1B[0;31;1mx\x1B[0;33mok\x1B[0;31;1mx"
            "\x1B[0;33;1mok\x1B[0;31;1mx\x1B[0;1mok\x1B[0;31;1mx");
}

TEST_F(WindowsTest, FatalWindowLayout) {
  EXPECT_EQ(RunFatal("Bad thing", "|RBad", "", 5), 5);
  const std::string title =
      "\xFA"
      "NB\xFA Tallyhawk Fatal Error \xFE Exit Code and Information Given";
  EXPECT_EQ(RowText(console_, 3, 11, 10 + static_cast<int>(title.size())), title);
  EXPECT_EQ(RowText(console_, 7, 37, 45), "Bad thing");
  EXPECT_EQ(RowText(console_, 8, 39, 41), "Bad");  // colour codes count in the centring
  EXPECT_EQ(At(39, 8).attr, 0x0C);
  EXPECT_EQ(RowText(console_, 13, 32, 50), "Error/Exit Code \xFE 5");
  EXPECT_EQ(At(32, 13).attr, 0x0F);
  // Final frames span columns 2 to 80 on rows 2-5, 6-11 and 12-15.
  for (int top : {2, 6, 12}) {
    SCOPED_TRACE(top);
    EXPECT_EQ(At(1, top).ch, ' ');
    EXPECT_EQ(At(2, top).ch, 0xDA);
    EXPECT_EQ(At(79, top).ch, 0xBF);
    EXPECT_EQ(At(80, top + 1).ch, 0xDB);
  }
  EXPECT_EQ(RowText(console_, 5, 4, 80), std::string(77, '\xDF'));
  EXPECT_EQ(RowText(console_, 11, 4, 80), std::string(77, '\xDF'));
  EXPECT_EQ(RowText(console_, 15, 4, 80), std::string(77, '\xDF'));
  EXPECT_EQ(At(2, 10).ch, 0xC0);
  EXPECT_EQ(RowText(console_, 16, 1, 80), std::string(80, ' '));
  EXPECT_EQ(console_.WhereX(), 1);
  EXPECT_EQ(console_.WhereY(), 15);
  EXPECT_TRUE(device_.cursor_hidden());
  EXPECT_EQ(driver_.calls, "");  // local-only run: nothing reaches the driver
}

TEST_F(WindowsTest, FatalWindowPacing) {
  RunFatal("a", "b", "c", 5);
  std::vector<int> want;
  auto frames = [&] { want.insert(want.end(), 66, 9); };
  auto fades = [&](int n) { want.insert(want.end(), 4 * n, 50); };
  frames();
  fades(1);
  frames();
  fades(3);
  frames();
  fades(1);
  EXPECT_EQ(device_.delays(), want);
}

TEST_F(WindowsTest, ExitCodeIsShownAsUnsignedByte) {
  EXPECT_EQ(RunFatal("x", "", "", 200), 200);
  EXPECT_EQ(RowText(console_, 13, 31, 51), "Error/Exit Code \xFE 200");
}

TEST_F(WindowsTest, FatalWindowNoticeReachesTheCallerThenTheLinkCloses) {
  OpenLink();
  EXPECT_EQ(RunFatal("Config broken", "", "", 1), 1);
  EXPECT_EQ(driver_.sent(0), "\x1B[0;1m\r\nTallyhawk has had a Fatal Error, Exitiing..\r\n");
  EXPECT_EQ(driver_.calls.back(), 'X');
  EXPECT_FALSE(kit_.link().is_open());
  EXPECT_EQ(RowText(console_, 7, 35, 47), "Config broken");
}

TEST_F(WindowsTest, CarrierLostBeforeOrDuringTheWindowShowsTheCarrierWindow) {
  // Bytes that go before the drop: none of the notice, 21 (inside its second line), or
  // all 53, so that the window's own test after the notice finds the carrier gone.
  for (const size_t bytes_sent : {0u, 21u, 53u}) {
    SCOPED_TRACE(bytes_sent);
    FakeConsoleDevice device;
    LocalConsole console(device);
    RecordingFossilDriver driver;
    DoorKit kit(console, driver);
    kit.link().FossilOpen(1);
    driver.DropCarrierAfter(0, bytes_sent);
    try {
      kit.windows().FatalErrorWindow("Config broken", "", "", 1, 50);
      FAIL();
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.code(), 5);
    }
    EXPECT_EQ(RowText(console, 7, 31, 50), "User Dropped Carrier");
    EXPECT_EQ(RowText(console, 13, 32, 50), "Error/Exit Code \xFE 5");
    EXPECT_EQ(driver.sent(0).size(), bytes_sent);
    EXPECT_EQ(std::count(driver.calls.begin(), driver.calls.end(), 'X'), 1);
    EXPECT_EQ(driver.calls.back(), 'X');
  }
}

TEST_F(WindowsTest, CarrierDropMidTextStopsOutputToTheCaller) {
  OpenLink();
  driver_.DropCarrierAfter(0, 5);
  try {
    kit_.output().DoorWrite("Hello world");
    FAIL();
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.code(), 5);
  }
  EXPECT_EQ(driver_.sent(0), "Hello");
  // The block stops at the drop; the carrier test that follows it closes the link.
  EXPECT_EQ(driver_.calls, "BbbbbbSX");
  EXPECT_EQ(RowText(console_, 8, 30, 52), "Returning to VirtualBBS");
}

}  // namespace
}  // namespace folio
