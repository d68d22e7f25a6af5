/*
 * Takes one CarrierWatch, on a Link over a recording driver, from closed to open to lost.
 */
#include "door/carrier_watch.h"

#include <gtest/gtest.h>

#include "console/local_console.h"
#include "door/door_test_support.h"
#include "platform/console_devices/fake_console_device.h"

namespace folio {
namespace {

using door_test::RecordingFossilDriver;

TEST(CarrierWatchTest, ALossClosesTheLinkAndIsReportedOnce) {
  FakeConsoleDevice device;
  LocalConsole console(device);
  RecordingFossilDriver driver;
  Link link(driver, console);
  CarrierWatch carrier(link);
  int losses = 0;
  // Starts true, so the check below fails if the handler never ran, or ran before the link was
  // closed.
  bool open_when_reported = true;
  carrier.set_loss_handler([&] {
    ++losses;
    open_when_reported = link.is_open();
  });

  EXPECT_TRUE(carrier.Present());  // a closed link answers true
  link.FossilOpen(1);
  EXPECT_TRUE(carrier.Present());
  EXPECT_EQ(losses, 0);

  driver.SetCarrier(0, false);
  EXPECT_FALSE(carrier.Present());
  EXPECT_EQ(losses, 1);
  EXPECT_FALSE(open_when_reported);
  // The first loss closed the link, so further tests answer true without running the handler.
  EXPECT_TRUE(carrier.Present());
  EXPECT_TRUE(carrier.Present());
  EXPECT_EQ(losses, 1);
}

}  // namespace
}  // namespace folio
