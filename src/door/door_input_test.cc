/*
 * Checks the merged key stream through a whole DoorKit on a fake console and a recording driver,
 * so a carrier loss met by DoorReadKey runs the kit's own handler and surfaces as a ProgramEnd
 * exception. Local keys are pushed on the device, caller bytes on the driver's port 0. The link
 * starts closed, so tests that need a caller call OpenLink first.
 */
#include "door/door_input.h"

#include <gtest/gtest.h>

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

class DoorInputTest : public ::testing::Test {
 protected:
  void OpenLink() {
    // Port 1 here is index 0 in the driver's own calls.
    kit_.link().FossilOpen(1);
    driver_.calls.clear();
  }
  // Supply at least `n` keys first: with the carrier up and nothing waiting, DoorReadKey keeps
  // polling.
  std::vector<int> ReadKeys(int n) {
    std::vector<int> keys;
    for (int i = 0; i < n; ++i) keys.push_back(input_.DoorReadKey());
    return keys;
  }

  // Declaration order matters: each member is built on the ones above it.
  FakeConsoleDevice device_;
  LocalConsole console_{device_};
  RecordingFossilDriver driver_;
  DoorKit kit_{console_, driver_};
  DoorInput& input_ = kit_.input();
};

TEST_F(DoorInputTest, LocalKeys) {
  struct Case {
    const char* name;
    std::vector<uint8_t> in;
    std::vector<int> out;
  };
  // Each byte is mapped without regard to the one before: F10's second byte, 44h, equals 'D' and
  // so becomes FEh too.
  const Case cases[] = {
      {"up arrow", {0, 0x48}, {0, 0x48}},           {"capital D", {'D'}, {0xFE}},
      {"F10 scan code is D", {0, 0x44}, {0, 0xFE}}, {"lower d", {'d'}, {0x64}},
      {"capital A unchanged", {'A'}, {'A'}},        {"byte FE unchanged", {0xFE}, {0xFE}},
  };
  OpenLink();  // the local side is read first even with a caller connected
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device_.PushKeys(std::string(c.in.begin(), c.in.end()));
    driver_.port(0).input = {'z'};
    EXPECT_EQ(ReadKeys(static_cast<int>(c.out.size())), c.out);
  }
}

TEST_F(DoorInputTest, CallerKeys) {
  struct Case {
    const char* name;
    std::vector<uint8_t> in;
    std::vector<int> out;
  };
  // 'A' becomes 'H' (48h) with or without ESC [ before it. FEh turns into 0, so an FEh in the
  // merged stream is always local.
  const Case cases[] = {
      {"up arrow", {0x1B, '[', 'A'}, {0x1B, 0x5B, 0x48}},
      {"down, right, left", {'B', 'C', 'D'}, {0x50, 0x4D, 0x4B}},
      {"byte FE", {0xFE}, {0}},
      {"lower d", {'d'}, {0x64}},
      {"other bytes", {'H', 0x00, 0xFF}, {'H', 0x00, 0xFF}},
  };
  OpenLink();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver_.AddInput(0, std::string(c.in.begin(), c.in.end()));
    EXPECT_EQ(ReadKeys(static_cast<int>(c.out.size())), c.out);
  }
}

TEST_F(DoorInputTest, KeyWaitingSetsWhiteOnBlackEveryCall) {
  for (uint8_t before : {0x00, 0x70, 0x8E, 0xFF}) {
    console_.set_attr(before);
    EXPECT_FALSE(input_.KeyWaiting());
    EXPECT_EQ(console_.attr(), 0x0F);
  }
  // A local key makes KeyWaiting return early, but the attribute is set before that test.
  device_.PushKeys("k");
  console_.set_attr(0x1E);
  EXPECT_TRUE(input_.KeyWaiting());
  EXPECT_EQ(console_.attr(), 0x0F);
}

TEST_F(DoorInputTest, ClosedLinkReadsLocalOnly) {
  driver_.AddInput(0, "r");  // never read while the link is closed
  EXPECT_TRUE(kit_.carrier().Present());
  EXPECT_TRUE(kit_.carrier().Detect());
  EXPECT_FALSE(input_.KeyWaiting());
  EXPECT_EQ(input_.FetchKey(), 0);
  device_.PushKeys("l");
  EXPECT_EQ(input_.DoorReadKey(), 'l');
  EXPECT_EQ(driver_.calls, "");
}

TEST_F(DoorInputTest, CarrierDetectHasNoConsequence) {
  OpenLink();
  driver_.SetCarrier(0, false);
  EXPECT_FALSE(kit_.carrier().Detect());
  // Present() would have closed the link here and run the loss handler.
  EXPECT_TRUE(kit_.link().is_open());
}

TEST_F(DoorInputTest, CarrierDropWhileWaitingEndsWithFive) {
  OpenLink();
  driver_.status_calls_left = 50;  // the key wait polls a while, then the caller hangs up
  try {
    input_.DoorReadKey();
    FAIL() << "DoorReadKey returned";
  } catch (const ProgramEnd& end) {
    // The exit code is the one the kit's loss handler passes to FatalErrorWindow.
    EXPECT_EQ(end.code(), 5);
  }
  EXPECT_FALSE(kit_.link().is_open());
  EXPECT_EQ(RowText(console_, 7, 31, 50), "User Dropped Carrier");
  EXPECT_EQ(RowText(console_, 8, 30, 52), "Returning to VirtualBBS");
  // The link was closed before the window: the caller got nothing after the drop.
  const std::string after_drop = driver_.calls.substr(driver_.calls.rfind('S') + 1);
  // Nothing but X may follow the last S, so drawing the window adds no driver call.
  EXPECT_EQ(after_drop, "X");
  EXPECT_EQ(driver_.sent(0), "");
}

TEST_F(DoorInputTest, AKeyWaitThatCouldNeverEndTakesEnter) {
  // Local-only, and the local keyboard has given its last key: Enter, not a wait forever.
  device_.PushKeys("x");
  device_.SetKeyboardGone();
  // KeyPressed is tested before KeyboardGone, so a key already queued is still delivered.
  EXPECT_EQ(input_.DoorReadKey(), 'x');
  EXPECT_EQ(input_.DoorReadKey(), '\r');
  EXPECT_EQ(console_.ReadKey(), '\r');
}

TEST_F(DoorInputTest, WithACallerAGoneKeyboardStillWaitsForTheCaller) {
  OpenLink();
  device_.SetKeyboardGone();
  driver_.AddInput(0, "B");
  EXPECT_EQ(input_.DoorReadKey(), 'P');
  // The open link rules out the Enter fallback, so only the loss handler's exception ends this
  // wait.
  driver_.status_calls_left = 50;  // keeps waiting until the caller hangs up
  try {
    input_.DoorReadKey();
    FAIL() << "DoorReadKey returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.code(), 5);
  }
}

}  // namespace
}  // namespace folio
