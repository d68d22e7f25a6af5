/*
 * Asks statvfs for the blocks open to unprivileged users and turns them into bytes, capped at the
 * int64_t maximum.
 */
#include "platform/host_files/disk_space.h"

#include <sys/statvfs.h>

#include <limits>

namespace folio {

int64_t HostDiskSpace::FreeBytes(const std::string& host_dir) {
  struct statvfs info {};
  if (statvfs(host_dir.c_str(), &info) != 0) return -1;
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t blocks = info.f_bavail;
  uint64_t block_size = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  // Dividing first avoids a wrapped product: with 4096-byte blocks, 2^51 blocks or more give the
  // maximum.
  if (block_size != 0 && blocks > kMax / block_size) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(blocks * block_size);
}

}  // namespace folio
