/*
 * Holds what a ChildRunner needs as members, mostly fakes, and the means to judge the image after
 * a run. The constructor fills the arena with reproducible bytes and keeps a copy, against which
 * ImageIntact compares. Tests adjust env_, disk_ or the fakes, get a runner from Make, and read
 * files or screen text afterwards. The scratch directory goes with the fixture.
 */
#ifndef FOLIO_DELIVERY_CHILD_RUNNER_TEST_FIXTURE_H_
#define FOLIO_DELIVERY_CHILD_RUNNER_TEST_FIXTURE_H_

// The child runner's tests: a door image in the work arena, a scratch main directory,
// and the interpreter a shell script.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "console/local_console.h"
#include "delivery/child_runner.h"
#include "platform/console_devices/fake_console_device.h"
#include "platform/host_files/disk_space.h"
#include "platform/host_files/dos_path.h"
#include "platform/memory/expanded_memory.h"
#include "platform/memory/fake_expanded_memory.h"
#include "platform/memory/work_arena.h"
#include "platform/processes/fake_program_runner.h"
#include "platform/processes/program_runner.h"
#include "platform/runtime/program_end.h"

namespace folio::child_runner_test {

namespace fs = std::filesystem;

// Three whole file pieces and a short one; six whole EMS pages and a short one.
inline constexpr size_t kImageSize = 3 * 32768 + 1000;
// The first 98304 bytes fill six pages of 16384 and the other 1000 need a seventh. Change it
// together with kImageSize.
inline constexpr int kImagePages = 7;

class FixedDiskSpace : public DiskSpace {
 public:
  int64_t FreeBytes(const std::string& host_dir) override {
    // Kept so that a test can check which directory was asked about, and how often.
    asked.push_back(host_dir);
    return free_bytes;
  }
  int64_t free_bytes = int64_t{1} << 40;  // more than 32 bits can count
  std::vector<std::string> asked;
};

class ChildRunnerTest : public testing::Test {
 protected:
  ChildRunnerTest() {
    // The arena's first allocation, so the image starts at arena_.data(), where the comparisons
    // below look.
    auto* image = static_cast<uint8_t*>(arena_.Allocate(kImageSize, 1));
    uint32_t seed = 12345;
    for (size_t i = 0; i < kImageSize; ++i) {
      // Unsigned arithmetic wraps, so the sequence is the same everywhere. The low bits of such a
      // generator repeat quickly, hence the shift: the first seed becomes 3554416254 and gives the
      // byte 220.
      seed = seed * 1103515245 + 12345;
      image[i] = static_cast<uint8_t>(seed >> 16);
    }
    original_.assign(image, image + kImageSize);
  }
  ~ChildRunnerTest() override { fs::remove_all(dir_); }

  // The caller's ems and programs must outlive the runner.
  ChildRunner Make(ExpandedMemory& ems, ProgramRunner& programs) {
    return ChildRunner({arena_, ems, programs, disk_, paths_, Env(), console_});
  }
  EnvironmentLookup Env() {
    // Searches env_ at the time of the lookup, so later changes to the map are seen.
    return [this](const std::string& name) -> std::optional<std::string> {
      auto it = env_.find(name);
      if (it == env_.end()) return std::nullopt;
      return it->second;
    };
  }
  /// A shell script standing in for the command interpreter; COMSPEC names it.
  void Interpreter(const std::string& body) {
    fs::path path = dir_ / "interp";
    // The script sets d to the scratch directory for the body to use. The temporary stream closes
    // at the end of this statement, before the file is made executable.
    std::ofstream(path) << "#!/bin/sh\nd='" << dir_.string() << "'\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    env_["COMSPEC"] = path.string();
  }
  std::string Slurp(const fs::path& path) {
    std::ostringstream text;
    // A file that is missing or empty gives an empty string, not an error.
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
  }
  bool ImageIntact() { return std::equal(original_.begin(), original_.end(), arena_.data()); }
  bool ImageZero() {
    return std::all_of(arena_.data(), arena_.data() + kImageSize, [](uint8_t b) { return b == 0; });
  }
  int ProgramEndCode(const std::function<void()>& run, bool* hooks) {
    try {
      run();
    } catch (const ProgramEnd& end) {
      *hooks = end.run_hooks();
      return end.code();
    }
    // No ProgramEnd came; *hooks is then left as the caller set it.
    return -1;
  }

  static fs::path MakeTempDir() {
    std::string pattern = (fs::temp_directory_path() / "swap.XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the writable buffer.
    return mkdtemp(pattern.data());
  }

  // Must stay ahead of swap_path_ and paths_, which are initialised from it in order of
  // declaration.
  fs::path dir_ = MakeTempDir();
  fs::path swap_path_ = dir_ / "SWAP.$$$";
  WorkArena arena_;
  std::vector<uint8_t> original_;
  std::map<std::string, std::string> env_;
  DosPaths paths_{[](const std::string&) -> std::optional<std::string> { return std::nullopt; },
                  dir_.string()};
  FixedDiskSpace disk_;
  FakeConsoleDevice device_;
  LocalConsole console_{device_};
  FakeExpandedMemory no_ems_{0, /*present=*/false};
};

}  // namespace folio::child_runner_test

#endif  // FOLIO_DELIVERY_CHILD_RUNNER_TEST_FIXTURE_H_
