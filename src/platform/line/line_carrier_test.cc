/*
 * Closes the far end of a local socket pair and checks what successive looks report.
 */
#include "platform/line/line_carrier.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace folio {
namespace {

TEST(LineCarrierTest, ALostConnectionIsReportedOnceAndNeverComesBack) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  // The device owns ends[0] and closes it at destruction, so the test closes just the peer's end.
  LineDevice device(ends[0], LineDevice::Kind::kSocket, /*owns_fd=*/true, -1);
  LineCarrier carrier;
  EXPECT_EQ(carrier.LookAt(device), LineCarrier::Look::kUp);
  close(ends[1]);
  EXPECT_EQ(carrier.LookAt(device), LineCarrier::Look::kLost);
  EXPECT_FALSE(carrier.up());
  EXPECT_TRUE(carrier.connection_lost());
  EXPECT_EQ(carrier.LookAt(device), LineCarrier::Look::kDown);
}

}  // namespace
}  // namespace folio
