#ifndef FOLIO_TESTS_E2E_HOST_DIR_H_
#define FOLIO_TESTS_E2E_HOST_DIR_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace folio::e2e {

/// One file (or directory, or link) of a snapshot.
struct FileState {
  char kind = 'f';    ///< 'f' file, 'd' directory, 'l' symbolic link, 'o' other
  uint64_t size = 0;  ///< bytes
  uint64_t hash = 0;  ///< FNV-1a of the contents (of the target path for a link)
  uint32_t mode = 0;  ///< permission bits
  friend bool operator==(const FileState&, const FileState&) = default;
};

/// Every entry under a folder, by path relative to it ("AREAS/GAMES.DAT").
using Snapshot = std::map<std::string, FileState>;

/// What changed between two snapshots.
struct SnapshotDiff {
  std::vector<std::string> added;
  std::vector<std::string> removed;
  std::vector<std::string> changed;  ///< contents, size, kind or permissions differ

  /// Nothing that was there before was changed or removed; new entries are allowed (the
  /// door's own outputs).
  bool KeptAll() const { return removed.empty() && changed.empty(); }
  bool Empty() const { return added.empty() && KeptAll(); }
  std::string ToString() const;
};

Snapshot TakeSnapshot(const std::filesystem::path& root);
SnapshotDiff CompareSnapshots(const Snapshot& before, const Snapshot& after);

/// Options of the sample host generator.
struct SampleHostOptions {
  unsigned seed = 1;
  int areas = 3;
  int entries = 10;
  bool awkward = false;  ///< awkward but valid records (long names, odd sizes, gaps)
  std::string program;   ///< empty: the built sample-host

  /// `areas` areas holding `entries` entries between them, made from `seed`.
  static SampleHostOptions With(unsigned seed, int areas, int entries) {
    SampleHostOptions options;
    options.seed = seed;
    options.areas = areas;
    options.entries = entries;
    return options;
  }
};

/// A temporary host folder, removed with everything in it when the object goes.
class HostDir {
 public:
  /// Writes the host's files into the folder it is given.
  using Writer = std::function<void(const std::filesystem::path&)>;

  /// An empty folder.
  HostDir();
  /// A folder filled by `writer`.
  explicit HostDir(const Writer& writer);
  /// A folder filled by the sample host generator; the NAME=VALUE lines it prints
  /// (DOS_DRIVE_C=... and the like) become `Env()`. Throws when the generator fails.
  static HostDir FromSampleHost(const SampleHostOptions& options);

  ~HostDir();
  HostDir(HostDir&& other) noexcept;
  HostDir& operator=(HostDir&&) = delete;
  HostDir(const HostDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  /// Environment entries the door needs to see this host. Without a generator: the C:
  /// drive mapped to this folder.
  const std::vector<std::string>& Env() const { return env_; }

  /// Writes `bytes` to `relative` (folders created as needed).
  void WriteFile(const std::string& relative, std::string_view bytes) const;
  std::string ReadFile(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  Snapshot TakeSnapshot() const { return e2e::TakeSnapshot(path_); }

 private:
  std::filesystem::path path_;
  std::vector<std::string> env_;
};

/// Absolute path of a built executable in the build's bin folder.
std::filesystem::path BinPath(const std::string& name);

}  // namespace folio::e2e

#endif  // FOLIO_TESTS_E2E_HOST_DIR_H_
