#ifndef FOLIO_DELIVERY_COMPLETION_SCREEN_TEST_FIXTURE_H_
#define FOLIO_DELIVERY_COMPLETION_SCREEN_TEST_FIXTURE_H_

// The completion screen's tests: one door with a caller, and the screen's services faked.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/local_console.h"
#include "delivery/child_runner.h"
#include "delivery/completion_screen.h"
#include "door/door_kit.h"
#include "door/door_test_support.h"
#include "platform/console_devices/fake_console_device.h"
#include "platform/host_files/disk_space.h"
#include "platform/host_files/dos_path.h"
#include "platform/memory/fake_expanded_memory.h"
#include "platform/memory/work_arena.h"
#include "platform/processes/fake_program_runner.h"
#include "platform/runtime/program_end.h"

namespace folio::completion_test {

namespace fs = std::filesystem;

inline constexpr uint8_t kCallerPort = 0;  // FOSSIL port of configured port 1
inline constexpr uint8_t kHighlightAttr = 0x3B;
inline constexpr uint8_t kNormalAttr = 0x0B;
inline constexpr char kItemExit[] = "    Exit    ";

/// Thrown by the fake shell command where a test only wants to know that Download began.
struct DownloadStarted {};

/// One door: the local console on a fake device, and the caller's link on a fake driver.
struct Door {
  /// `fill`: the character the local screen starts filled with.
  explicit Door(bool with_caller, char fill = ' ') : device_owner(MakeDevice(fill)) {
    if (with_caller) kit.link().FossilOpen(1);
  }
  const std::string& CallerBytes() { return driver.sent(kCallerPort); }
  static std::unique_ptr<FakeConsoleDevice> MakeDevice(char fill) {
    auto made = std::make_unique<FakeConsoleDevice>();
    CellGrid cells;
    cells.fill(Cell{static_cast<uint8_t>(fill), 0x07});
    made->SetInitialScreen(cells, 1, 1);
    made->set_idle_poll_limit(50);
    return made;
  }

  std::unique_ptr<FakeConsoleDevice> device_owner;
  FakeConsoleDevice& device = *device_owner;
  LocalConsole console{device};
  door_test::RecordingFossilDriver driver;
  DoorKit kit{console, driver};
};

inline size_t Count(const std::string& haystack, std::string_view needle) {
  size_t count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

class CompletionScreenTest : public testing::Test {
 protected:
  CompletionScreenTest() {
    services_.read_archive_dir = [this] {
      ++dir_reads_;
      return archive_dir_;
    };
    services_.run_shell_command = [this](std::string_view line) {
      commands_.emplace_back(line);
      row10_at_command_ = door_->device.RowText(10);
      if (on_command_) on_command_();
      if (archiver_writes_) MakeArchive(line);
      return shell_run_;
    };
    services_.file_stamp = [this](std::string_view path) -> std::optional<FileStamp> {
      auto found = stamps_.find(std::string(path));
      if (found == stamps_.end()) return std::nullopt;
      return found->second;
    };
    services_.file_size = [this](std::string_view path) -> std::optional<int64_t> {
      size_queries_.emplace_back(path);
      auto found = sizes_.find(std::string(path));
      if (found == sizes_.end()) return std::nullopt;
      return found->second;
    };
  }
  ~CompletionScreenTest() override { fs::remove_all(dir_); }

  /// The archive named by the archiver's command line `line` is written: its stamp changes.
  void MakeArchive(std::string_view line) {
    std::istringstream words{std::string(line)};
    std::string word, archive;
    words >> word >> word >> word >> archive;  // /C PKZIP -a ARCHIVE MASTER.n > NULL
    stamps_[archive].inode = ++inodes_;
  }

  /// Runs the screen; true when it returned, false when it was left waiting for a key the
  /// test did not give.
  bool Run(Door& door) {
    try {
      ShowCompletionScreen(door.kit, paths_, list_number_, services_);
      return true;
    } catch (const FakeConsoleDevice::OutOfKeys&) {
      return false;
    }
  }
  std::string Slurp(const std::string& name) {
    std::ostringstream text;
    text << std::ifstream(dir_ / name, std::ios::binary).rdbuf();
    return text.str();
  }
  static fs::path MakeTempDir() {
    std::string pattern = (fs::temp_directory_path() / "completion.XXXXXX").string();
    return mkdtemp(pattern.data());
  }

  fs::path dir_ = MakeTempDir();
  DosPaths paths_{[](const std::string&) -> std::optional<std::string> { return std::nullopt; },
                  dir_.string()};
  std::unique_ptr<Door> door_ = std::make_unique<Door>(true);
  int32_t list_number_ = 1;
  std::string archive_dir_ = "D:\\FILES";
  std::map<std::string, int64_t> sizes_;
  std::map<std::string, FileStamp> stamps_;
  uint64_t inodes_ = 0;
  bool archiver_writes_ = true;  // the fake shell command writes the archive
  ShellRun shell_run_{0, ChildEnd{}};
  std::function<void()> on_command_;
  CompletionServices services_;

  int dir_reads_ = 0;
  std::vector<std::string> commands_;
  std::vector<std::string> size_queries_;
  std::string row10_at_command_;
};

}  // namespace folio::completion_test

#endif  // FOLIO_DELIVERY_COMPLETION_SCREEN_TEST_FIXTURE_H_
