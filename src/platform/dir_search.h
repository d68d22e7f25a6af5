#ifndef FOLIO_PLATFORM_DIR_SEARCH_H_
#define FOLIO_PLATFORM_DIR_SEARCH_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/dos_path.h"

namespace folio {

/// The directory search for one file: the size of the ordinary file at `dos_path`, or
/// nullopt when there is none (a directory or device does not match).
std::optional<int64_t> FindFileSize(const DosPaths& paths, std::string_view dos_path);

}  // namespace folio

#endif  // FOLIO_PLATFORM_DIR_SEARCH_H_
