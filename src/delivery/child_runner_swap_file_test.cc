// The swap file against what others may do to it while the child runs, and the ends that
// come meanwhile.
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
#include "delivery/child_runner_test_fixture.h"
#include "platform/console_devices/fake_console_device.h"
#include "platform/host_files/disk_space.h"
#include "platform/host_files/dos_path.h"
#include "platform/memory/expanded_memory.h"
#include "platform/memory/fake_expanded_memory.h"
#include "platform/memory/work_arena.h"
#include "platform/processes/fake_program_runner.h"
#include "platform/processes/program_runner.h"
#include "platform/runtime/program_end.h"

namespace folio {
namespace {

using child_runner_test::ChildRunnerTest;
using child_runner_test::kImagePages;
using child_runner_test::kImageSize;
namespace fs = std::filesystem;

// What a child (another door, a stray program) may leave in the swap file: every one ends
// the run with 254 and the message, and none is taken for the door's image.
TEST_F(ChildRunnerTest, AnImageThatIsNotTheDoorsOwnIsNeverBroughtBack) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    bool image_copied;  // the door's memory was overwritten before the fault showed
  } cases[] = {
      {"another owner", [](std::string& f) { f[9] ^= 1; }, false},
      {"no mark", [](std::string& f) { f[0] = 'X'; }, false},
      {"a header of another size", [](std::string& f) { f[24] ^= 1; }, false},
      {"a changed byte of the image",
       [](std::string& f) { f[ChildRunner::kSwapHeaderSize + kImageSize / 2] ^= 0x40; }, true},
      {"a changed checksum", [](std::string& f) { f[30] ^= 0x01; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::copy(original_.begin(), original_.end(), arena_.data());
    FakeProgramRunner programs;
    programs.set_child([&](const std::string&, const std::string&) {
      std::string file = Slurp(swap_path_);
      c.damage(file);
      std::ofstream(swap_path_, std::ios::binary | std::ios::trunc) << file;
      return 0;
    });
    env_["COMSPEC"] = "/bin/interp";
    ChildRunner runner = Make(no_ems_, programs);
    ExitHooks hooks;
    runner.InstallExitHook(hooks);
    console_.Clear();
    bool run_hooks = true;
    EXPECT_EQ(ProgramEndCode([&] { runner.RunShellCommand("/C X"); }, &run_hooks), 254);
    EXPECT_FALSE(run_hooks);
    EXPECT_TRUE(runner.image_lost());
    if (!c.image_copied) {
      EXPECT_TRUE(ImageZero()) << "a foreign image was copied in";
    }
    EXPECT_NE(device_.ScreenText().find(ChildRunner::kSwapFileLostMessage), std::string::npos);
    EXPECT_FALSE(programs.exchanged());
    hooks.Run();
    EXPECT_FALSE(fs::exists(swap_path_));
  }
}

TEST_F(ChildRunnerTest, TwoRunnersNeverShareASwapFileNorReadEachOthersImage) {
  // A second door's runner, here in the same process: its swap file stands where the
  // first one's would.
  WorkArena other_arena;
  std::fill_n(static_cast<uint8_t*>(other_arena.Allocate(kImageSize, 1)), kImageSize, 0xEE);
  FakeProgramRunner other_programs;
  other_programs.set_child([&](const std::string&, const std::string&) {
    fs::copy_file(swap_path_, dir_ / "other.img");
    return 0;
  });
  ChildRunner other({other_arena, no_ems_, other_programs, disk_, paths_, Env(), console_});
  ASSERT_TRUE(other.SwapInit(other_arena.used(), "SWAP.$$$"));
  ASSERT_EQ(other.SwapExec("/bin/prog", ""), 0);  // its file stays until released
  FakeProgramRunner programs;
  fs::path own_path = dir_ / ChildRunner::OwnSwapFileName();
  bool own_seen = false;
  programs.set_child([&](const std::string&, const std::string&) {
    own_seen = fs::exists(own_path) && fs::exists(swap_path_);
    return 0;
  });
  env_["COMSPEC"] = "/bin/interp";
  ChildRunner runner = Make(no_ems_, programs);
  EXPECT_EQ(runner.RunShellCommand("/C X"), 0);
  EXPECT_TRUE(own_seen) << "the name of its own, beside the other door's file";
  EXPECT_TRUE(ImageIntact());
  EXPECT_FALSE(fs::exists(own_path));
  EXPECT_TRUE(fs::exists(swap_path_)) << "the other door's file is not removed";

  // The other door's image, of the same size, copied over this one's: refused.
  programs.set_child([&](const std::string&, const std::string&) {
    fs::copy_file(dir_ / "other.img", own_path, fs::copy_options::overwrite_existing);
    return 0;
  });
  bool run_hooks = true;
  EXPECT_EQ(ProgramEndCode([&] { runner.RunShellCommand("/C X"); }, &run_hooks), 254);
  EXPECT_TRUE(ImageZero()) << "the other door's image was copied in";
  other.SwapRelease();
  EXPECT_FALSE(fs::exists(swap_path_));
}

TEST_F(ChildRunnerTest, ASymbolicLinkInTheSwapFilesPlaceIsNeverWrittenThrough) {
  fs::path host_file = dir_ / "USERFILE.DAT";
  std::ofstream(host_file) << "the host's records";
  fs::create_symlink(host_file, swap_path_);
  FakeProgramRunner programs;
  env_["COMSPEC"] = "/bin/interp";
  ChildRunner runner = Make(no_ems_, programs);
  EXPECT_EQ(runner.RunShellCommand("/C X"), 0);
  EXPECT_EQ(programs.calls().size(), 1u) << "the door's own name is used instead";
  EXPECT_EQ(Slurp(host_file), "the host's records");
  EXPECT_TRUE(fs::is_symlink(swap_path_)) << "the link is left for the sysop to see";
  EXPECT_FALSE(fs::exists(dir_ / ChildRunner::OwnSwapFileName()));
}

TEST_F(ChildRunnerTest, ARequestToEndWhileTheChildRanEndsThroughTheHooksOnceTheImageIsBack) {
  for (int sig : {15, 1}) {
    SCOPED_TRACE(sig);
    FakeProgramRunner programs;
    programs.set_end_request(sig);
    env_["COMSPEC"] = "/bin/interp";
    ChildRunner runner = Make(no_ems_, programs);
    bool run_hooks = false;
    EXPECT_EQ(ProgramEndCode([&] { runner.RunShellCommand("/C X"); }, &run_hooks), 128 + sig);
    EXPECT_TRUE(run_hooks);
    EXPECT_FALSE(runner.image_lost());
    EXPECT_TRUE(ImageIntact());
    EXPECT_FALSE(fs::exists(swap_path_));
    EXPECT_FALSE(programs.exchanged());
    EXPECT_FALSE(device_.terminal_lent());
  }
}

// A swap file that cannot be deleted is never left behind in silence: the run ends with a
// run-time error naming it. Here the main directory is moved away while the child runs,
// another file taking its name, so that the swap file's name cannot be looked up.
TEST_F(ChildRunnerTest, ASwapFileThatCannotBeDeletedIsARunTimeError) {
  const fs::path moved = dir_.string() + ".moved";
  FakeProgramRunner programs;
  programs.set_child([&](const std::string&, const std::string&) {
    fs::rename(dir_, moved);
    std::ofstream(dir_) << "not a directory";
    return 0;
  });
  env_["COMSPEC"] = "/bin/interp";
  ChildRunner runner = Make(no_ems_, programs);
  try {
    runner.RunShellCommand("/C X");
    ADD_FAILURE() << "the run went on with its swap file left";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.code(), ENOTDIR);
    EXPECT_TRUE(error.run_hooks());
    EXPECT_NE(error.message().find("on SWAP.$$$"), std::string::npos) << error.message();
  }
  EXPECT_TRUE(fs::exists(moved / "SWAP.$$$"));
  EXPECT_TRUE(ImageIntact());
  fs::remove(dir_);
  fs::rename(moved, dir_);  // for the fixture to clean up
}

// The host's log hears why the image is lost, and why a request to end came.
TEST_F(ChildRunnerTest, EndsWhileTheChildRunsNameTheirReason) {
  FakeProgramRunner programs;
  programs.set_child([&](const std::string&, const std::string&) {
    std::fstream(swap_path_, std::ios::in | std::ios::out | std::ios::binary).seekp(40) << 'x';
    return 0;
  });
  env_["COMSPEC"] = "/bin/interp";
  ChildRunner runner = Make(no_ems_, programs);
  try {
    runner.RunShellCommand("/C X");
    ADD_FAILURE() << "a damaged image was taken back";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.code(), 254);
    EXPECT_EQ(end.reason(), ChildRunner::kSwapFileLostMessage);
  }
  FakeProgramRunner asked_to_end;
  asked_to_end.set_end_request(15);
  ChildRunner second = Make(no_ems_, asked_to_end);
  try {
    second.RunShellCommand("/C X");
    ADD_FAILURE() << "the request to end was not taken";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.code(), 143);
    EXPECT_EQ(end.reason(), "ended by the host's signal 15");
  }
}

}  // namespace
}  // namespace folio
