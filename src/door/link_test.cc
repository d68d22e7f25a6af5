/*
 * Runs Link against a fake driver that counts its calls and keeps the bytes sent for each port, so
 * the tests can tell a harmless answer from a call that was really made. They cover the closed
 * link, the port arithmetic, repeated opens and closes, traffic on an open link and the exit when
 * no driver answers. Expectations name the driver's 0-based port, one below the number given to
 * FossilOpen.
 */
#include "door/link.h"

#include <gtest/gtest.h>

#include <string>

#include "console/local_console.h"
#include "platform/console_devices/fake_console_device.h"
#include "platform/line/fake_fossil_driver.h"
#include "platform/runtime/program_end.h"

namespace folio {
namespace {

class LinkTest : public testing::Test {
 protected:
  FakeConsoleDevice device_;
  FakeFossilDriver driver_;
  LocalConsole console_{device_};
  // Declared last because it holds references to the driver and the console, which must outlive
  // it.
  Link link_{driver_, console_};
};

TEST_F(LinkTest, ClosedLinkAnswersForALocalRunAndNeverCallsTheDriver) {
  // Port 0 is the number a link holds before it is opened, so a read that skipped the open check
  // would find this byte.
  driver_.AddInput(0, "x");
  EXPECT_TRUE(link_.FossilCarrier());
  EXPECT_TRUE(link_.FossilInputEmpty());
  EXPECT_EQ(link_.FossilGetChar(), 0);
  link_.FossilPutChar('a');
  link_.FossilPutString("abc");
  link_.FossilRaiseDTR();
  link_.FossilClose();
  EXPECT_EQ(driver_.total_calls(), 0);
}

TEST_F(LinkTest, OpenTalksToPortMinusOneAndAsksForEveryFlowControl) {
  struct Case {
    uint16_t port;
    uint8_t fossil_port;
  } cases[] = {{1, 0}, {2, 1}, {256, 255}, {257, 0}, {0, 255}};
  for (const Case& c : cases) {
    FakeFossilDriver driver;
    Link link(driver, console_);
    link.FossilOpen(c.port);
    EXPECT_TRUE(link.is_open());
    EXPECT_EQ(link.fossil_port(), c.fossil_port) << c.port;
    EXPECT_EQ(driver.port(c.fossil_port).initialise_calls, 1) << c.port;
    EXPECT_EQ(driver.port(c.fossil_port).flow_control_calls, 1) << c.port;
    EXPECT_EQ(driver.port(c.fossil_port).flow_control, 0xFF) << c.port;
    EXPECT_EQ(driver.total_calls(), 2) << c.port;
  }
}

TEST_F(LinkTest, SecondOpenDoesNotCallTheDriver) {
  link_.FossilOpen(1);
  int calls = driver_.total_calls();
  link_.FossilOpen(2);
  EXPECT_EQ(driver_.total_calls(), calls);
  // A second open that went through would leave port 1 here.
  EXPECT_EQ(link_.fossil_port(), 0);
}

TEST_F(LinkTest, OpenLinkSendsReadsAndTestsTheCarrier) {
  link_.FossilOpen(2);
  link_.FossilPutString("");
  link_.FossilPutString("ab\xFF");
  link_.FossilPutChar(0);
  // The length is spelled out because the literal's own zero byte would otherwise end the string
  // after three bytes.
  EXPECT_EQ(driver_.sent(1), std::string("ab\xFF\0", 4));

  EXPECT_TRUE(link_.FossilInputEmpty());
  EXPECT_EQ(link_.FossilGetChar(), 0);  // nothing waiting: no blocking receive
  EXPECT_EQ(driver_.port(1).receive_calls, 0);
  driver_.AddInput(1, "k\xFF");
  EXPECT_FALSE(link_.FossilInputEmpty());
  EXPECT_EQ(link_.FossilGetChar(), 'k');
  EXPECT_EQ(link_.FossilGetChar(), 0xFF);  // FFh is a key, not "nothing waiting"
  EXPECT_TRUE(link_.FossilInputEmpty());

  EXPECT_TRUE(link_.FossilCarrier());
  driver_.SetCarrier(1, false);
  EXPECT_FALSE(link_.FossilCarrier());  // only bit 7 counts, the driver sets others

  link_.FossilRaiseDTR();
  EXPECT_TRUE(driver_.port(1).dtr);
  EXPECT_EQ(driver_.port(1).dtr_calls, 1);
}

TEST_F(LinkTest, CloseMarksTheLinkClosedBeforeDeinitialising) {
  class WatchingDriver : public FakeFossilDriver {
   public:
    void Deinitialise(uint8_t port) override {
      open_during_deinitialise = link != nullptr && link->is_open();
      FakeFossilDriver::Deinitialise(port);
    }
    Link* link = nullptr;
    // Starts true so that the check below also fails when Deinitialise is never called.
    bool open_during_deinitialise = true;
  } driver;
  Link link(driver, console_);
  driver.link = &link;
  link.FossilOpen(3);
  link.FossilClose();
  link.FossilClose();
  EXPECT_FALSE(link.is_open());
  EXPECT_FALSE(driver.open_during_deinitialise);
  EXPECT_EQ(driver.port(2).deinitialise_calls, 1);
  EXPECT_TRUE(link.FossilCarrier());
}

TEST_F(LinkTest, WithoutADriverTheLocalScreenSaysSoAndTheRunEndsWithOne) {
  FakeConsoleDevice device;
  device.FillInitialScreen(0x1F);
  LocalConsole console(device);
  console.Write("earlier text");
  driver_.set_present(false);
  Link link(driver_, console);
  try {
    link.FossilOpen(1);
    FAIL() << "FossilOpen returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.code(), 1);
  }
  EXPECT_FALSE(link.is_open());
  EXPECT_EQ(device.TrimmedRow(1), "Please load a fossil driver!") << device.ScreenText();
  for (int y = 2; y <= 25; ++y) EXPECT_EQ(device.TrimmedRow(y), "") << y;
  EXPECT_EQ(device.AttrAt(1, 1), 0x1E);    // yellow, background kept
  EXPECT_EQ(device.AttrAt(80, 25), 0x1F);  // the clear kept the attribute too
  // The one beep is the message's leading 07h, which takes no cell: row 1 starts at the P.
  EXPECT_EQ(device.beeps(), 1);
  EXPECT_EQ(device.cursor_y(), 2);
  EXPECT_EQ(driver_.port(0).initialise_calls, 1);
  EXPECT_EQ(driver_.port(0).flow_control_calls, 0);
}

}  // namespace
}  // namespace folio
