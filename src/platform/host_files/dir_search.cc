/*
 * Looks up one ordinary file by its DOS path: the path is resolved to a host path, which is then
 * examined. An unmapped drive, a failed lookup and anything but an ordinary file all give nullopt.
 */
#include "platform/host_files/dir_search.h"

#include <sys/stat.h>

namespace folio {

std::optional<int64_t> FindFileSize(const DosPaths& paths, std::string_view dos_path) {
  std::optional<std::string> host = paths.Resolve(dos_path);
  if (!host) return std::nullopt;
  struct stat info {};
  if (stat(host->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<int64_t>(info.st_size);
}

std::optional<FileStamp> FindFileStamp(const DosPaths& paths, std::string_view dos_path) {
  std::optional<std::string> host = paths.Resolve(dos_path);
  if (!host) return std::nullopt;
  struct stat info {};
  // Unlike the stat in FindFileSize, lstat reports a symbolic link as itself, so a link to an
  // ordinary file has a size but no stamp.
  if (lstat(host->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  constexpr int64_t kNsPerSecond = 1'000'000'000;
  FileStamp stamp;
  stamp.device = static_cast<uint64_t>(info.st_dev);
  stamp.inode = static_cast<uint64_t>(info.st_ino);
  stamp.size = static_cast<int64_t>(info.st_size);
  // Seconds are widened before multiplying: 2 s and 5 ns give 2,000,000,005.
  stamp.modified_ns =
      static_cast<int64_t>(info.st_mtim.tv_sec) * kNsPerSecond + info.st_mtim.tv_nsec;
  stamp.changed_ns =
      static_cast<int64_t>(info.st_ctim.tv_sec) * kNsPerSecond + info.st_ctim.tv_nsec;
  return stamp;
}

}  // namespace folio
