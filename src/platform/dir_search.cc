/*
 * Resolves a DOS path to a host path and takes the size from stat, which follows symbolic links to
 * their target.
 */
#include "platform/dir_search.h"

#include <sys/stat.h>

namespace folio {

std::optional<int64_t> FindFileSize(const DosPaths& paths, std::string_view dos_path) {
  std::optional<std::string> host = paths.Resolve(dos_path);
  if (!host) return std::nullopt;
  struct stat info {};
  if (stat(host->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<int64_t>(info.st_size);
}

}  // namespace folio
