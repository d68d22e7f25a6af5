#ifndef FOLIO_PLATFORM_HOST_FILES_HOST_FOLDER_TEST_SUPPORT_H_
#define FOLIO_PLATFORM_HOST_FILES_HOST_FOLDER_TEST_SUPPORT_H_

// A host folder for the tests of the file stand-ins: header-only, for the tests alone.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/host_files/dos_path.h"
#include "platform/runtime/program_end.h"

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

/// A FIFO at `path`, for a test of a file that is one; false when it cannot be made.
bool MakeFifo(const std::string& path);

/// A fresh folder that is drive C: and the current directory, removed afterwards.
class HostFolderTest : public ::testing::Test {
 protected:
  HostFolderTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "folio-host-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    paths_.emplace(PathsWithDriveCAt(dir_));
  }
  ~HostFolderTest() override { std::filesystem::remove_all(dir_); }

  std::string Host(const std::string& name) const { return dir_ + "/" + name; }
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(Host(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(Host(name), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  const DosPaths& paths() const { return *paths_; }

  std::string dir_;
  std::optional<DosPaths> paths_;
};

/// Runs `action` and returns the exit code of the run-time error it throws (-1: none).
template <typename F>
int RunTimeErrorCode(F action, std::string* message = nullptr) {
  try {
    action();
  } catch (const RunTimeError& e) {
    if (message != nullptr) *message = e.message();
    return e.code();
  }
  return -1;
}

}  // namespace folio

#endif  // FOLIO_PLATFORM_HOST_FILES_HOST_FOLDER_TEST_SUPPORT_H_
