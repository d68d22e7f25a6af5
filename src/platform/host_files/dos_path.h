#ifndef FOLIO_PLATFORM_HOST_FILES_DOS_PATH_H_
#define FOLIO_PLATFORM_HOST_FILES_DOS_PATH_H_

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/environment.h"

namespace folio {

class IdleGate;

/// Maps DOS paths onto the host's file system. Drive letters come from DOS_DRIVE_<L>
/// (C: is "/" when unset; other letters unmapped). Backslashes become slashes; "X:" picks
/// the drive; a path without a drive is relative to the current directory; a leading
/// backslash means the root of the current drive (the drive whose mapping holds the
/// current directory, C: when none does). Each component is tried as written, then matched
/// case-insensitively in its directory. The device name NUL is /dev/null; NULL is an
/// ordinary file.
///
/// When the current directory's path cannot be learnt (longer than PATH_MAX, or no memory
/// for it), names on the current drive still mean the current directory: they resolve to
/// host paths relative to it ("./MASTER.1"), never to a guess such as "/". The current
/// drive and how far ".." may climb are then found by walking up from the directory.
class DosPaths {
 public:
  /// Reads the drive table once, through `env`; `host_cwd` is an absolute host path, or
  /// empty when the process's current directory has no path that can be learnt.
  DosPaths(const EnvironmentLookup& env, std::string host_cwd, IdleGate* gate = nullptr);
  /// From the process environment and working directory.
  static DosPaths FromEnvironment(IdleGate* gate = nullptr);

  /// The host path for `dos_path`, or nullopt when its drive is unmapped. Components that
  /// do not exist are kept as written (so a file can be created under that name). ".."
  /// never climbs above the drive's root, as on DOS. Costs one lstat per component, plus a
  /// directory scan for a component whose case differs from the host's.
  std::optional<std::string> Resolve(std::string_view dos_path) const;
  /// Upper-case letter of the current drive.
  char CurrentDrive() const { return current_drive_; }
  /// Host directory of a drive letter, or nullopt when unmapped.
  std::optional<std::string> DriveRoot(char letter) const;
  /// Empty when the current directory's path is not known.
  const std::string& host_cwd() const { return host_cwd_; }

  /// The stand-ins' idle gate (may be null in tests); file reads and writes touch it.
  IdleGate* gate() const { return gate_; }

 private:
  std::array<std::optional<std::string>, 26> roots_;  // by letter, normalised
  std::string host_cwd_;  // empty: unknown, names resolve relative to the directory
  char current_drive_ = 'C';
  // With host_cwd_ unknown: how many levels the current directory lies below the current
  // drive's root (below "/" when no mapping holds it), which ".." may climb.
  size_t cwd_depth_ = 0;
  IdleGate* gate_;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_HOST_FILES_DOS_PATH_H_
