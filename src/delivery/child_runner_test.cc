#include "delivery/child_runner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "console/local_console.h"
#include "platform/disk_space.h"
#include "platform/dos_path.h"
#include "platform/expanded_memory.h"
#include "platform/fake_console_device.h"
#include "platform/fake_expanded_memory.h"
#include "platform/fake_program_runner.h"
#include "platform/program_end.h"
#include "platform/program_runner.h"
#include "platform/work_arena.h"

namespace folio {
namespace {

namespace fs = std::filesystem;

// Three whole file pieces and a short one; six whole EMS pages and a short one.
constexpr size_t kImageSize = 3 * 32768 + 1000;
constexpr int kImagePages = 7;

class FixedDiskSpace : public DiskSpace {
 public:
  int64_t FreeBytes(const std::string& host_dir) override {
    asked.push_back(host_dir);
    return free_bytes;
  }
  int64_t free_bytes = int64_t{1} << 40;  // more than 32 bits can count
  std::vector<std::string> asked;
};

class ChildRunnerTest : public testing::Test {
 protected:
  ChildRunnerTest() {
    auto* image = static_cast<uint8_t*>(arena_.Allocate(kImageSize, 1));
    uint32_t seed = 12345;
    for (size_t i = 0; i < kImageSize; ++i) {
      seed = seed * 1103515245 + 12345;
      image[i] = static_cast<uint8_t>(seed >> 16);
    }
    original_.assign(image, image + kImageSize);
  }
  ~ChildRunnerTest() override { fs::remove_all(dir_); }

  ChildRunner Make(ExpandedMemory& ems, ProgramRunner& programs) {
    return ChildRunner({arena_, ems, programs, disk_, paths_, Env(), console_});
  }
  EnvironmentLookup Env() {
    return [this](const std::string& name) -> std::optional<std::string> {
      auto it = env_.find(name);
      if (it == env_.end()) return std::nullopt;
      return it->second;
    };
  }
  /// A shell script standing in for the command interpreter; COMSPEC names it.
  void Interpreter(const std::string& body) {
    fs::path path = dir_ / "interp";
    std::ofstream(path) << "#!/bin/sh\nd='" << dir_.string() << "'\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    env_["COMSPEC"] = path.string();
  }
  std::string Slurp(const fs::path& path) {
    std::ostringstream text;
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
    return -1;
  }

  static fs::path MakeTempDir() {
    std::string pattern = (fs::temp_directory_path() / "swap.XXXXXX").string();
    return mkdtemp(pattern.data());
  }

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

TEST_F(ChildRunnerTest, DiskSwapSavesReleasesAndRestoresTheImage) {
  FakeProgramRunner programs;
  bool ran = false;
  programs.set_child([&](const std::string&, const std::string&) {
    ran = true;
    std::string swapped = Slurp(swap_path_);
    EXPECT_EQ(swapped.size(), ChildRunner::kSwapHeaderSize + kImageSize);
    EXPECT_EQ(swapped.substr(0, 8), "FOLIOSWP");
    EXPECT_TRUE(swapped.substr(std::min(swapped.size(), ChildRunner::kSwapHeaderSize)) ==
                std::string(original_.begin(), original_.end()))
        << "the image follows the header";
    EXPECT_TRUE(ImageZero()) << "the image's pages were not given back";
    return 0;
  });
  ChildRunner runner = Make(no_ems_, programs);
  ASSERT_TRUE(runner.SwapInit(arena_.used(), "SWAP.$$$"));
  EXPECT_TRUE(runner.state().disk_in_use);
  EXPECT_EQ(runner.state().swap_size, static_cast<int32_t>(kImageSize));
  EXPECT_EQ(disk_.asked, std::vector<std::string>{dir_.string()});
  EXPECT_EQ(runner.SwapExec("/bin/prog", "/C X"), 0);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(ImageIntact());
  EXPECT_TRUE(fs::exists(swap_path_));
  runner.SwapRelease();
  EXPECT_FALSE(fs::exists(swap_path_));
  EXPECT_FALSE(runner.state().disk_in_use);
}

TEST_F(ChildRunnerTest, RealChildSeesTheSwapFileAndTheCutTail) {
  Interpreter(
      "stat -c %s \"$d/SWAP.\\$\\$\\$\" > \"$d/seen\"\n"
      "printf '%s' \"$1\" > \"$d/tail\"");
  HostProgramRunner programs;
  ChildRunner runner = Make(no_ems_, programs);
  std::string line(130, 'x');
  for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('A' + i % 26);
  EXPECT_EQ(runner.RunShellCommand(line), 0);
  EXPECT_EQ(Slurp(dir_ / "seen"), std::to_string(ChildRunner::kSwapHeaderSize + kImageSize) + "\n");
  EXPECT_EQ(Slurp(dir_ / "tail"), line.substr(0, 126));
  EXPECT_FALSE(fs::exists(swap_path_));
  EXPECT_TRUE(ImageIntact());
  EXPECT_TRUE(device_.cursor_hidden());
}

TEST_F(ChildRunnerTest, ChildThatTruncatesTheSwapFileEndsWithoutHooksAndWithoutIt) {
  for (size_t cut : {size_t{0}, kImageSize - 1}) {
    SCOPED_TRACE(cut);
    Interpreter("truncate -s " + std::to_string(cut) + " \"$d/SWAP.\\$\\$\\$\"");
    HostProgramRunner programs;
    ChildRunner runner = Make(no_ems_, programs);
    ExitHooks hooks;
    runner.InstallExitHook(hooks);
    bool run_hooks = true;
    EXPECT_EQ(ProgramEndCode([&] { runner.RunShellCommand("/C PKZIP"); }, &run_hooks), 254);
    EXPECT_FALSE(run_hooks);
    // The hooks are passed over, but the swap file that cannot be read back goes anyway.
    EXPECT_FALSE(fs::exists(swap_path_));
  }
}

TEST_F(ChildRunnerTest, EmsIsUsedWhenItHasEnoughPagesElseTheDiskFile) {
  struct Case {
    int pages;
    bool ems;
  } cases[] = {{kImagePages, true}, {kImagePages - 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages);
    HostExpandedMemory ems([&](const std::string& name) -> std::optional<std::string> {
      if (name == "EMS_PAGES") return std::to_string(c.pages);
      return std::nullopt;
    });
    FakeProgramRunner programs;
    programs.set_child([&](const std::string&, const std::string&) {
      EXPECT_EQ(fs::exists(swap_path_), !c.ems);
      EXPECT_EQ(ems.free_pages(), c.ems ? 0u : static_cast<size_t>(c.pages));
      EXPECT_TRUE(ImageZero());
      return 0;
    });
    env_["COMSPEC"] = "/bin/interp";
    ChildRunner runner = Make(ems, programs);
    EXPECT_EQ(runner.RunShellCommand("/C X"), 0);
    ASSERT_EQ(programs.calls().size(), 1u);
    EXPECT_TRUE(ImageIntact());
    EXPECT_EQ(ems.free_pages(), static_cast<size_t>(c.pages));
    EXPECT_FALSE(fs::exists(swap_path_));
    std::fill(arena_.data(), arena_.data() + kImageSize, 0);
    std::copy(original_.begin(), original_.end(), arena_.data());
  }
}

TEST_F(ChildRunnerTest, EmsMappingFailures) {
  env_["COMSPEC"] = "/bin/interp";
  {
    SCOPED_TRACE("while saving: nothing runs, the image stays");
    FakeExpandedMemory ems(kImagePages);
    ems.FailMappingAt(kImagePages - 1);
    FakeProgramRunner programs;
    ChildRunner runner = Make(ems, programs);
    EXPECT_EQ(runner.RunShellCommand("/C X"), ChildRunner::kNothingRun);
    EXPECT_TRUE(programs.calls().empty());
    EXPECT_TRUE(ImageIntact());
    EXPECT_EQ(ems.open_handles(), 0u);
  }
  {
    SCOPED_TRACE("while restoring: the program ends with 253 and no hooks");
    FakeExpandedMemory ems(kImagePages);
    FakeProgramRunner programs;
    programs.set_child([&](const std::string&, const std::string&) {
      ems.FailMappingAt(3);
      return 0;
    });
    ChildRunner runner = Make(ems, programs);
    bool run_hooks = true;
    EXPECT_EQ(ProgramEndCode([&] { runner.RunShellCommand("/C X"); }, &run_hooks), 253);
    EXPECT_FALSE(run_hooks);
    EXPECT_EQ(ems.open_handles(), 1u) << "the pages stay behind";
    EXPECT_FALSE(programs.exchanged()) << "signal dispositions given back on the way out";
  }
}

TEST_F(ChildRunnerTest, NoSwapSpaceShowsTheLocalMessageAndRunsNothing) {
  struct Case {
    int64_t free_bytes;
    bool runs;
  } cases[] = {{static_cast<int64_t>(kImageSize), false},
               {-1, false},
               {static_cast<int64_t>(kImageSize) + 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free_bytes);
    disk_.free_bytes = c.free_bytes;
    device_.PushKeys("ab");
    FakeProgramRunner programs;
    env_["COMSPEC"] = "/bin/interp";
    ChildRunner runner = Make(no_ems_, programs);
    console_.Clear();
    uint16_t result = runner.RunShellCommand("/C X");
    EXPECT_EQ(programs.calls().size(), c.runs ? 1u : 0u);
    bool message = device_.ScreenText().find(ChildRunner::kNoSwapSpaceMessage) != std::string::npos;
    EXPECT_EQ(message, !c.runs);
    EXPECT_EQ(device_.pending_keys(), c.runs ? 2u : 1u) << "one key waited for";
    EXPECT_EQ(result, c.runs ? 0 : ChildRunner::kNothingRun);
    EXPECT_EQ(programs.exchanges(), c.runs ? 2 : 0);
    EXPECT_FALSE(fs::exists(swap_path_));
    while (device_.pending_keys() > 0) console_.ReadKey();
  }
}

TEST_F(ChildRunnerTest, SwapInitRefusals) {
  FakeProgramRunner programs;
  ChildRunner runner = Make(no_ems_, programs);
  EXPECT_FALSE(runner.SwapInit(0, "SWAP.$$$"));
  EXPECT_FALSE(runner.SwapInit(arena_.capacity() + 1, "SWAP.$$$"));
  EXPECT_FALSE(runner.SwapInit(arena_.used(), ""));
  EXPECT_FALSE(runner.SwapInit(arena_.used(), "Q:SWAP.$$$")) << "unmapped drive";
  EXPECT_FALSE(runner.SwapInit(arena_.used(), "NODIR\\SWAP.$$$")) << "cannot be created";
  EXPECT_EQ(runner.SwapExec("/bin/prog", ""), ChildRunner::kNothingRun);
  EXPECT_TRUE(programs.calls().empty());

  ASSERT_TRUE(runner.SwapInit(arena_.used(), "SWAP.$$$"));
  EXPECT_FALSE(runner.SwapInit(arena_.used(), "SWAP.$$$")) << "second call without release";
  runner.SwapRelease();
  runner.SwapRelease();  // harmless when nothing is held
  EXPECT_TRUE(runner.SwapInit(arena_.used(), "SWAP.$$$"));

  FakeExpandedMemory frameless(kImagePages);
  frameless.set_frame_available(false);
  ChildRunner frameless_runner = Make(frameless, programs);
  EXPECT_TRUE(frameless_runner.SwapInit(arena_.used(), "OTHER.$$$"));
  EXPECT_TRUE(frameless_runner.state().disk_in_use) << "no page frame: the disk file";
  EXPECT_EQ(frameless.free_pages(), kImagePages);
  frameless_runner.SwapRelease();

  FakeExpandedMemory ems(kImagePages);
  ChildRunner ems_runner = Make(ems, programs);
  ASSERT_TRUE(ems_runner.SwapInit(arena_.used(), ""));
  EXPECT_FALSE(ems_runner.SwapInit(arena_.used(), ""));
  EXPECT_EQ(ems.free_pages(), 0);
  ExitHooks hooks;
  ems_runner.InstallExitHook(hooks);
  hooks.Run();
  EXPECT_EQ(ems.free_pages(), kImagePages) << "the exit hook frees the pages";
}

TEST_F(ChildRunnerTest, WithoutComspecNothingRunsAndTheDoorGoesOn) {
  HostProgramRunner programs;
  ChildRunner runner = Make(no_ems_, programs);
  EXPECT_EQ(runner.RunShellCommand("/C PKZIP -a X.ZIP MASTER.1 > NULL"), kDosFileNotFound);
  EXPECT_FALSE(programs.last_status());
  EXPECT_TRUE(ImageIntact());
  EXPECT_FALSE(fs::exists(swap_path_));
  EXPECT_TRUE(runner.SwapInit(arena_.used(), "SWAP.$$$")) << "swap space was given back";
}

TEST_F(ChildRunnerTest, SignalsAreExchangedOnlyAroundTheRun) {
  FakeProgramRunner programs;
  env_["COMSPEC"] = "C:\\COMMAND.COM";
  ChildRunner runner = Make(no_ems_, programs);
  runner.RunShellCommand("/C X");
  ASSERT_EQ(programs.calls().size(), 1u);
  EXPECT_TRUE(programs.calls()[0].signals_exchanged);
  EXPECT_EQ(programs.calls()[0].path, "C:\\COMMAND.COM") << "the interpreter's path as given";
  EXPECT_EQ(programs.calls()[0].tail, "/C X");
  EXPECT_FALSE(programs.exchanged());
  EXPECT_EQ(programs.exchanges(), 2);
}

TEST_F(ChildRunnerTest, TheTerminalIsLentToTheChildWhileItRuns) {
  FakeProgramRunner programs;
  env_["COMSPEC"] = "C:\\COMMAND.COM";
  bool lent_during_run = false;
  programs.set_child([&](const std::string&, const std::string&) {
    lent_during_run = device_.terminal_lent();
    return 0;
  });
  ChildRunner runner = Make(no_ems_, programs);
  runner.RunShellCommand("/C X");
  EXPECT_TRUE(lent_during_run);
  EXPECT_FALSE(device_.terminal_lent()) << "taken back afterwards";
}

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
