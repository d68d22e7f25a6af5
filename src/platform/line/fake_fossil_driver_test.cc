/*
 * Exercises the fake driver on its own: each test scripts a port, calls the driver functions and
 * compares the answers and the records kept. The cases cover a carrier drop seen byte by byte, the
 * same drop inside a block, and scripted input with and without a driver present. Each test builds
 * its own driver, so no counts or carrier states carry over.
 */
#include "platform/line/fake_fossil_driver.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

namespace folio {
namespace {

bool HasCarrier(FakeFossilDriver& driver, uint8_t port) {
  return (driver.Status(port) & FossilDriver::kCarrierDetect) != 0;
}

TEST(FakeFossilDriverTest, DropAfterKRecordsTheKthByteAndNothingAfter) {
  FakeFossilDriver driver;
  driver.DropCarrierAfter(0, 3);
  for (char c : std::string("abcdef")) {
    // Before the third byte two are recorded and the carrier is up; before the fourth three are
    // recorded and it is down.
    ASSERT_EQ(HasCarrier(driver, 0), driver.sent(0).size() < 3);
    driver.Transmit(0, static_cast<uint8_t>(c));
  }
  EXPECT_EQ(driver.sent(0), "abc");
  EXPECT_EQ(driver.port(0).dropped, 3u);
  EXPECT_EQ(driver.sent(1), "");  // other ports keep their own record

  driver.DropCarrierAfter(1, 0);
  EXPECT_FALSE(HasCarrier(driver, 1));
  driver.SetCarrier(1, true);
  driver.Transmit(1, 'x');
  EXPECT_EQ(driver.sent(1), "x");
}

TEST(FakeFossilDriverTest, ABlockStopsAtTheDropAndLeavesTheRestUnsent) {
  FakeFossilDriver driver;
  const std::string text = "abcdef";
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  driver.DropCarrierAfter(0, 4);
  EXPECT_EQ(driver.TransmitBlock(0, bytes), 4u);
  EXPECT_EQ(driver.sent(0), "abcd");
  EXPECT_EQ(driver.TransmitBlock(0, bytes), 0u);
  EXPECT_EQ(driver.port(0).dropped, 0u);  // left to the caller, not transmitted
  EXPECT_EQ(driver.port(0).block_calls, 2);

  // The drop used itself up at the fourth byte, so raising the carrier lets the remaining "ef"
  // through with no second drop.
  driver.SetCarrier(0, true);
  EXPECT_EQ(driver.TransmitBlock(0, bytes.subspan(4)), 2u);
  EXPECT_EQ(driver.sent(0), "abcdef");
  EXPECT_EQ(driver.TransmitBlock(0, {}), 0u);
}

TEST(FakeFossilDriverTest, ScriptedInputAndNoDriver) {
  FakeFossilDriver driver;
  driver.AddInput(2, "k\xFF");
  EXPECT_EQ(driver.Peek(2), 'k');
  EXPECT_EQ(driver.Receive(2), 'k');
  EXPECT_EQ(driver.Peek(2), 0xFF);  // FFh is a byte, not "nothing waiting"
  EXPECT_EQ(driver.Receive(2), 0xFF);
  EXPECT_EQ(driver.Peek(2), FossilDriver::kNothingWaiting);
  EXPECT_EQ(driver.Receive(2), 0);

  EXPECT_EQ(driver.Initialise(2), FossilDriver::kDriverPresent);
  driver.set_present(false);
  // A refused Initialise is still counted, as the check on port 3 below shows.
  EXPECT_EQ(driver.Initialise(3), 0);
  EXPECT_EQ(driver.port(2).initialise_calls, 1);
  EXPECT_EQ(driver.port(3).initialise_calls, 1);
}

}  // namespace
}  // namespace folio
