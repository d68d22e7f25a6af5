#include "platform/host_files/disk_space.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

namespace folio {
namespace {

TEST(HostDiskSpaceTest, CountsAvailableBytesInSixtyFourBits) {
  HostDiskSpace disk;
  struct statvfs info {};
  ASSERT_EQ(statvfs("/tmp", &info), 0);
  int64_t expected = static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
  int64_t free_bytes = disk.FreeBytes("/tmp");
  // The file system is live; allow for other writers between the two calls.
  EXPECT_NEAR(static_cast<double>(free_bytes), static_cast<double>(expected), 64.0 * 1048576);
  EXPECT_GE(free_bytes, 0);
  EXPECT_EQ(disk.FreeBytes("/no/such/directory"), -1);
}

}  // namespace
}  // namespace folio
