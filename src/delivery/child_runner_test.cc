/*
 * Runs ChildRunner over a patterned memory image and checks where that image goes and that it
 * comes back. Much of the checking has to happen while the child runs, since the swap file or the
 * EMS pages hold the image for that time; the child callbacks look then, and the test body
 * compares the arena afterwards. RunShellCommand drives the whole cycle of saving, running,
 * restoring and giving back, while SwapInit, SwapExec and SwapRelease are called directly where
 * the state between the steps matters.
 */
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

TEST_F(ChildRunnerTest, DiskSwapSavesReleasesAndRestoresTheImage) {
  FakeProgramRunner programs;
  bool ran = false;
  programs.set_child([&](const std::string&, const std::string&) {
    // Set inside the callback, so that the expectations in it cannot pass merely because no child
    // ran.
    ran = true;
    std::string swapped = Slurp(swap_path_);
    EXPECT_EQ(swapped.size(), ChildRunner::kSwapHeaderSize + kImageSize);
    EXPECT_EQ(swapped.substr(0, 8), "FOLIOSWP");
    // The size check above does not stop the test, and substr throws when its start lies past the
    // end. The min turns a file shorter than the header into a plain mismatch.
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
  // SwapExec brings the image back but keeps the file, so that the swap space could serve another
  // run. Deleting it is left to SwapRelease.
  EXPECT_TRUE(fs::exists(swap_path_));
  runner.SwapRelease();
  EXPECT_FALSE(fs::exists(swap_path_));
  EXPECT_FALSE(runner.state().disk_in_use);
}

TEST_F(ChildRunnerTest, RealChildSeesTheSwapFileAndTheCutTail) {
  // The C++ escapes leave \$ in the script, and the shell then takes each dollar literally.
  // Unescaped, $$ would become the shell's process number and the file would not be found.
  Interpreter(
      "stat -c %s \"$d/SWAP.\\$\\$\\$\" > \"$d/seen\"\n"
      "printf '%s' \"$1\" > \"$d/tail\"");
  HostProgramRunner programs;
  ChildRunner runner = Make(no_ems_, programs);
  std::string line(130, 'x');
  // Cycling letters rather than one repeated, so that a tail cut at the wrong end or shifted does
  // not compare equal.
  for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('A' + i % 26);
  EXPECT_EQ(runner.RunShellCommand(line), 0);
  EXPECT_EQ(Slurp(dir_ / "seen"), std::to_string(ChildRunner::kSwapHeaderSize + kImageSize) + "\n");
  // Of the 130 characters given, the child receives the first 126; the last four are dropped
  // without an error.
  EXPECT_EQ(Slurp(dir_ / "tail"), line.substr(0, 126));
  EXPECT_FALSE(fs::exists(swap_path_));
  EXPECT_TRUE(ImageIntact());
  EXPECT_TRUE(device_.cursor_hidden());
}

TEST_F(ChildRunnerTest, ChildThatTruncatesTheSwapFileEndsWithoutHooksAndWithoutIt) {
  // A cut to 0 takes the header too. A cut to 99303 bytes is less than the image's own 99304, so
  // the image is short whatever the header takes.
  for (size_t cut : {size_t{0}, kImageSize - 1}) {
    SCOPED_TRACE(cut);
    Interpreter("truncate -s " + std::to_string(cut) + " \"$d/SWAP.\\$\\$\\$\"");
    HostProgramRunner programs;
    ChildRunner runner = Make(no_ems_, programs);
    ExitHooks hooks;
    runner.InstallExitHook(hooks);
    // Starts as the opposite of what is expected, so the check below also proves that
    // ProgramEndCode stored a value.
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
    // Seven pages just hold the image. With six, the last 1000 bytes have no place, and the whole
    // image goes to disk rather than being split.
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
      // With seven pages the image takes them all, leaving 0. With six, none may be held while the
      // disk file is in use, so 6 stay free.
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
    // Armed before the run, so the failure strikes while the image is being saved, after earlier
    // pages have been mapped. The handle must still be closed.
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
      // Armed from within the child, when saving is already over, so that it is the restore that
      // meets the failure.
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
  // The free space must exceed the image size: 99304 free bytes are refused and 99305 are enough.
  // A negative answer counts as no space.
  struct Case {
    int64_t free_bytes;
    bool runs;
  } cases[] = {{static_cast<int64_t>(kImageSize), false},
               {-1, false},
               {static_cast<int64_t>(kImageSize) + 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free_bytes);
    disk_.free_bytes = c.free_bytes;
    // Two keys are queued so that the count left tells whether the message waited: 1 after a
    // refusal, 2 after a run.
    device_.PushKeys("ab");
    FakeProgramRunner programs;
    env_["COMSPEC"] = "/bin/interp";
    ChildRunner runner = Make(no_ems_, programs);
    // Wipes the message of the case before, which the search of the screen text would otherwise
    // find again.
    console_.Clear();
    uint16_t result = runner.RunShellCommand("/C X");
    EXPECT_EQ(programs.calls().size(), c.runs ? 1u : 0u);
    bool message = device_.ScreenText().find(ChildRunner::kNoSwapSpaceMessage) != std::string::npos;
    EXPECT_EQ(message, !c.runs);
    EXPECT_EQ(device_.pending_keys(), c.runs ? 2u : 1u) << "one key waited for";
    EXPECT_EQ(result, c.runs ? 0 : ChildRunner::kNothingRun);
    // One exchange before the child and one after it. A refusal comes before either.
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
  // None of the refused calls may leave swap space half set up, so SwapExec has nothing to work
  // with and starts no program.
  EXPECT_EQ(runner.SwapExec("/bin/prog", ""), ChildRunner::kNothingRun);
  EXPECT_TRUE(programs.calls().empty());

  ASSERT_TRUE(runner.SwapInit(arena_.used(), "SWAP.$$$"));
  // The first call's swap space must be released before another is asked for; the refusal leaves
  // it held, and SwapRelease then frees it.
  EXPECT_FALSE(runner.SwapInit(arena_.used(), "SWAP.$$$")) << "second call without release";
  runner.SwapRelease();
  runner.SwapRelease();  // harmless when nothing is held
  EXPECT_TRUE(runner.SwapInit(arena_.used(), "SWAP.$$$"));

  // Enough pages alone do not make EMS usable: without a page frame the runner falls back to the
  // disk and leaves all seven pages free.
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
  // No SwapRelease is called here. The hook alone takes the free count from 0 back to 7, which
  // covers a program that ends with swap space still held.
  hooks.Run();
  EXPECT_EQ(ems.free_pages(), kImagePages) << "the exit hook frees the pages";
}

TEST_F(ChildRunnerTest, WithoutComspecNothingRunsAndTheDoorGoesOn) {
  HostProgramRunner programs;
  ChildRunner runner = Make(no_ems_, programs);
  // env_ is empty, so the lookup of COMSPEC finds nothing and the DOS error is returned instead of
  // a program end.
  EXPECT_EQ(runner.RunShellCommand("/C PKZIP -a X.ZIP MASTER.1 > NULL"), kDosFileNotFound);
  EXPECT_FALSE(programs.last_status());
  EXPECT_TRUE(ImageIntact());
  EXPECT_FALSE(fs::exists(swap_path_));
  // SwapInit refuses while swap space is held, so its success shows that the failed run released
  // its own.
  EXPECT_TRUE(runner.SwapInit(arena_.used(), "SWAP.$$$")) << "swap space was given back";
}

TEST_F(ChildRunnerTest, SignalsAreExchangedOnlyAroundTheRun) {
  FakeProgramRunner programs;
  env_["COMSPEC"] = "C:\\COMMAND.COM";
  ChildRunner runner = Make(no_ems_, programs);
  runner.RunShellCommand("/C X");
  ASSERT_EQ(programs.calls().size(), 1u);
  // The fake notes the state at the moment of the call, while the check below looks after the
  // return. Together they bracket the run.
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
    // Must be sampled here, because the terminal has been taken back by the time RunShellCommand
    // returns.
    lent_during_run = device_.terminal_lent();
    return 0;
  });
  ChildRunner runner = Make(no_ems_, programs);
  runner.RunShellCommand("/C X");
  EXPECT_TRUE(lent_during_run);
  EXPECT_FALSE(device_.terminal_lent()) << "taken back afterwards";
}

}  // namespace
}  // namespace folio
