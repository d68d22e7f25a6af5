#ifndef FOLIO_PLATFORM_DOS_PATH_TEST_SUPPORT_H_
#define FOLIO_PLATFORM_DOS_PATH_TEST_SUPPORT_H_

// A DOS path table over a test's folder: header-only, for the tests alone.

#include <optional>
#include <string>

#include "platform/dos_path.h"

namespace folio {

/// The paths of a host whose drive C: and current directory are both `dir`.
inline DosPaths PathsWithDriveCAt(const std::string& dir, IdleGate* gate = nullptr) {
  return DosPaths(
      [dir](const std::string& name) -> std::optional<std::string> {
        if (name == "DOS_DRIVE_C") return dir;
        return std::nullopt;
      },
      dir, gate);
}

}  // namespace folio

#endif  // FOLIO_PLATFORM_DOS_PATH_TEST_SUPPORT_H_
