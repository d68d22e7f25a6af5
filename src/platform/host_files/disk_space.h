#ifndef FOLIO_PLATFORM_HOST_FILES_DISK_SPACE_H_
#define FOLIO_PLATFORM_HOST_FILES_DISK_SPACE_H_

#include <cstdint>
#include <string>

namespace folio {

/// Free space of a file system, in 64 bits: a 32-bit count overflows on any modern disk.
class DiskSpace {
 public:
  virtual ~DiskSpace() = default;
  /// Bytes free for ordinary files on the file system holding `host_dir`; -1 when it
  /// cannot be examined.
  virtual int64_t FreeBytes(const std::string& host_dir) = 0;
};

/// The host's file systems, through statvfs.
class HostDiskSpace : public DiskSpace {
 public:
  int64_t FreeBytes(const std::string& host_dir) override;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_HOST_FILES_DISK_SPACE_H_
