#include "platform/console_devices/fake_console_device.h"

#include <gtest/gtest.h>

namespace folio {
namespace {

TEST(FakeConsoleDeviceTest, ScheduledKeysAndBreaks) {
  FakeConsoleDevice device;
  device.PushKeysAfterPolls(3, "k");
  device.InjectBreakAfterPolls(2);
  EXPECT_FALSE(device.KeyPressed());
  EXPECT_FALSE(device.TakeBreak());
  EXPECT_FALSE(device.KeyPressed());
  EXPECT_TRUE(device.TakeBreak());
  EXPECT_FALSE(device.TakeBreak());
  EXPECT_TRUE(device.KeyPressed());
  EXPECT_EQ(device.ReadKey(), 'k');

  int64_t t0 = device.now_ms();  // the idle test above passed some time
  device.PushKeysAt(t0 + 100, "t");
  device.InjectBreakAt(t0 + 50);
  device.Delay(49);
  EXPECT_FALSE(device.TakeBreak());
  device.Delay(1);
  EXPECT_TRUE(device.TakeBreak());
  EXPECT_FALSE(device.KeyPressed());
  device.Delay(50);
  EXPECT_TRUE(device.KeyPressed());
}

TEST(FakeConsoleDeviceTest, OnlyIdleKeyTestsPassTime) {
  FakeConsoleDevice device;
  CellGrid cells{};
  device.KeyPressed();  // the first test follows the start: not idle
  EXPECT_EQ(device.now_ms(), 0);
  device.KeyPressed();
  device.KeyPressed();
  EXPECT_EQ(device.now_ms(), 2 * FakeConsoleDevice::kIdlePollMs);
  device.Changed(cells, 1, 1);
  device.KeyPressed();  // output since the last test: busy, no time passes
  EXPECT_EQ(device.now_ms(), 2 * FakeConsoleDevice::kIdlePollMs);
  device.Delay(7);
  device.KeyPressed();  // nor after a delay
  EXPECT_EQ(device.now_ms(), 2 * FakeConsoleDevice::kIdlePollMs + 7);
  EXPECT_EQ(device.key_polls(), 5);
}

TEST(FakeConsoleDeviceTest, ScreenHelpers) {
  FakeConsoleDevice device;
  CellGrid cells;
  cells.fill(Cell{' ', 0x1F});
  cells[kScreenColumns + 2] = Cell{'h', 0x4E};
  cells[kScreenColumns + 3] = Cell{'i', 0x4E};
  device.Changed(cells, 5, 2);
  EXPECT_EQ(device.TrimmedRow(2), "  hi");
  EXPECT_EQ(device.TextAt(3, 2, 2), "hi");
  EXPECT_EQ(device.AttrAt(3, 2), 0x4E);
  EXPECT_EQ(device.AttrAt(5, 2), 0x1F);
  EXPECT_EQ(device.RowText(1).size(), 80u);
  device.Flush();
  cells[kScreenColumns + 2].ch = 'X';  // the fake let go of the console's cells
  EXPECT_EQ(device.TrimmedRow(2), "  hi");
}

}  // namespace
}  // namespace folio
