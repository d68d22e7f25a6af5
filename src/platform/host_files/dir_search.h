#ifndef FOLIO_PLATFORM_HOST_FILES_DIR_SEARCH_H_
#define FOLIO_PLATFORM_HOST_FILES_DIR_SEARCH_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/host_files/dos_path.h"

namespace folio {

/// The directory search for one file: the size of the ordinary file at `dos_path`, or
/// nullopt when there is none (a directory or device does not match).
std::optional<int64_t> FindFileSize(const DosPaths& paths, std::string_view dos_path);

/// What tells one state of a file from another: which file stands under the name (its
/// device and inode), its size, and when its contents and its inode last changed. A file
/// written or replaced has another stamp.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

/// The stamp of the ordinary file at `dos_path` (not followed through a symbolic link),
/// or nullopt when there is none.
std::optional<FileStamp> FindFileStamp(const DosPaths& paths, std::string_view dos_path);

}  // namespace folio

#endif  // FOLIO_PLATFORM_HOST_FILES_DIR_SEARCH_H_
