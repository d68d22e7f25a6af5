// The hand-off file and the archive the completion screen has the archiver make.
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
#include "delivery/completion_screen_test_fixture.h"
#include "door/door_kit.h"
#include "door/door_test_support.h"
#include "platform/console_devices/fake_console_device.h"
#include "platform/host_files/disk_space.h"
#include "platform/host_files/dos_path.h"
#include "platform/memory/fake_expanded_memory.h"
#include "platform/memory/work_arena.h"
#include "platform/processes/fake_program_runner.h"
#include "platform/runtime/program_end.h"

namespace folio {
namespace {

using completion_test::CompletionScreenTest;
using completion_test::Count;
using completion_test::Door;
using completion_test::DownloadStarted;
using completion_test::kCallerPort;
using completion_test::kHighlightAttr;
using completion_test::kItemExit;
using completion_test::kNormalAttr;
namespace fs = std::filesystem;

TEST_F(CompletionScreenTest, HandOffThatCannotBeWrittenIsARunTimeError) {
  // A directory under the hand-off's name makes the writing fail with EISDIR, whatever rights the
  // test runs with.
  fs::create_directory(dir_ / "CLBATCHT.1");
  // Enter takes Download, which the lightbar starts on, and k answers the closing wait for a key.
  door_->device.PushKeys("\rk");
  try {
    Run(*door_);
    ADD_FAILURE() << "the screen returned";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.code(), EISDIR);
    EXPECT_NE(error.message().find("CLBATCHT.1"), std::string::npos) << error.message();
  }
}

TEST_F(CompletionScreenTest, CarrierLostAfterPackingWritesNoHandOff) {
  // The carrier drops around the archiver's run. Download still has text to show and a key to read
  // before it writes the hand-off, so an end there must leave no file.
  on_command_ = [this] { door_->driver.SetCarrier(kCallerPort, false); };
  door_->device.PushKeys("\rk");
  try {
    Run(*door_);
    ADD_FAILURE() << "the screen returned";
  } catch (const RunTimeError&) {
    ADD_FAILURE() << "a run-time error instead of the carrier window";
  } catch (const ProgramEnd& end) {
    // RunTimeError is caught ahead of this, so that a failed write is not mistaken for the end on
    // a lost carrier.
    EXPECT_EQ(end.code(), 5);
  }
  EXPECT_FALSE(fs::exists(dir_ / "CLBATCHT.1"));
}

// The hand-off names only the archive this run made. Every other end of the archiver's run
// goes on with the same screen for the caller, then ends with kNoArchiveExitCode and its
// reason on the local console, and no hand-off; an earlier run's archive stays unnamed.
TEST_F(CompletionScreenTest, NoHandOffUnlessTheArchiveIsThisRunsOwn) {
  // The run is what the shell command reports: its result, then how the child ended, if known. A
  // result of 1 means nothing ran, and other nonzero results are DOS errors. The reason is given
  // without its common prefix.
  struct Case {
    std::string name;
    ShellRun run;
    bool writes;
    bool earlier_archive;
    std::string reason;
  };
  // NoArchiveReason tests the run before the file's stamps, and the rows follow that order. In the
  // first, an archive is written, yet exit status 3 alone is enough to refuse it. The last two
  // have a clean run, so the stamps decide: no file afterwards, or the same stamp before and
  // after.
  const Case cases[] = {
      {"archiver failed",
       {0, ChildEnd{true, 3}},
       true,
       true,
       "the archiver ended with exit status 3"},
      {"archiver interrupted",
       {0, ChildEnd{false, 2}},
       false,
       true,
       "the archiver was ended by signal 2"},
      {"nothing run", {1, std::nullopt}, false, true, "the archiver was not run"},
      {"no interpreter",
       {2, std::nullopt},
       false,
       false,
       "the command interpreter could not be started (DOS error 2)"},
      {"end not known", {0, std::nullopt}, true, false, "the archiver's end is not known"},
      {"archive not made", {0, ChildEnd{}}, false, false, "NB_FO1.ZIP was not made"},
      {"earlier archive left as it was",
       {0, ChildEnd{}},
       false,
       true,
       "NB_FO1.ZIP is not this run's: the archiver left it as it was"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new door for each case, so that no screen text, caller output or unread key carries over
    // into the checks of the next.
    door_ = std::make_unique<Door>(true);
    stamps_.clear();
    // Puts a stamp in place before the run. Where the archiver then writes nothing, the stamps on
    // both sides are equal, which marks the file as an earlier run's.
    if (c.earlier_archive) stamps_["D:\\FILES\\NB_FO1.ZIP"].inode = 1000;
    shell_run_ = c.run;
    archiver_writes_ = c.writes;
    door_->device.PushKeys("\rk");
    std::optional<ProgramEnd> ended;
    try {
      Run(*door_);
    } catch (const ProgramEnd& end) {
      ended = end;
    }
    // Stops here if the screen returned, since the checks below read the ProgramEnd.
    ASSERT_TRUE(ended) << "the screen returned";
    EXPECT_EQ(ended->code(), kNoArchiveExitCode);
    EXPECT_TRUE(ended->run_hooks());
    EXPECT_EQ(ended->reason(), "No hand-off: " + c.reason);
    EXPECT_FALSE(fs::exists(dir_ / "CLBATCHT.1"));
    // The reason is written after the screen has been cleared, so it stands on the first row.
    EXPECT_EQ(door_->device.TrimmedRow(1), "No hand-off: " + c.reason);
    // The caller's screen went on as ever, and heard nothing of it.
    EXPECT_NE(door_->CallerBytes().find("ess a key"), std::string::npos);
    // The reason goes through the local console, not the door's output, and so must not reach the
    // caller's port.
    EXPECT_EQ(door_->CallerBytes().find("No hand-off"), std::string::npos);
  }
}

class FixedDiskSpace : public DiskSpace {
 public:
  explicit FixedDiskSpace(int64_t free_bytes) : free_bytes_(free_bytes) {}
  int64_t FreeBytes(const std::string&) override { return free_bytes_; }

 private:
  int64_t free_bytes_;
};

/// The screen with the real child runner in place of the shell command, as the door runs it.
class CompletionWithChildRunnerTest : public CompletionScreenTest {
 protected:
  // Must be called again after door_ is replaced, because the runner is built with that door's
  // console.
  void Wire(DiskSpace& disk) {
    // Gives the runner something to swap: an image of size 0 would be refused by SwapInit. A
    // second call adds to the arena, and the image grows with it.
    arena_.Allocate(4096);
    runner_ = std::make_unique<ChildRunner>(
        ChildRunnerServices{arena_, no_ems_, programs_, disk, paths_,
                            [](const std::string& name) -> std::optional<std::string> {
                              if (name == "COMSPEC") return "/bin/doscmd";
                              return std::nullopt;
                            },
                            door_->console});
    // Finds the runner through this when the command is run, so it uses the one that the latest
    // Wire made.
    services_.run_shell_command = [this](std::string_view line) {
      const int result = runner_->RunShellCommand(line);
      // The result alone cannot show how the archiver fared, so the child's end is read from the
      // runner right after the run it belongs to.
      return ShellRun{result, runner_->child_end()};
    };
  }

  WorkArena arena_;
  // With no EMS the image has to go to the disk file, which the tests look for and whose space the
  // disk argument controls.
  FakeExpandedMemory no_ems_{0, /*present=*/false};
  FakeProgramRunner programs_;
  std::unique_ptr<ChildRunner> runner_;
};

TEST_F(CompletionWithChildRunnerTest, ArchiverRunsThroughTheInterpreterWithTheDoorSwappedOut) {
  FixedDiskSpace disk(int64_t{1} << 30);
  Wire(disk);
  bool swap_file_seen = false;
  programs_.set_child([&](const std::string&, const std::string& tail) {
    swap_file_seen = fs::exists(dir_ / "SWAP.$$$");
    // Stands in for the archiver. Without a new archive the stamps would not change, and the
    // screen would end without a hand-off.
    MakeArchive(tail);
    return 0;
  });
  door_->device.PushKeys("\rk");
  ASSERT_TRUE(Run(*door_));
  ASSERT_EQ(programs_.calls().size(), 1u);
  EXPECT_EQ(programs_.calls()[0].path, "/bin/doscmd");
  // The command line reaches the interpreter whole, redirection included; the runner does not
  // interpret it.
  EXPECT_EQ(programs_.calls()[0].tail, "/C PKZIP -a D:\\FILES\\NB_FO1.ZIP MASTER.1 > NULL");
  EXPECT_TRUE(programs_.calls()[0].signals_exchanged);
  EXPECT_TRUE(swap_file_seen);
  EXPECT_FALSE(fs::exists(dir_ / "SWAP.$$$"));
  // One line, the archive's DOS path, ended by carriage return and line feed.
  EXPECT_EQ(Slurp("CLBATCHT.1"), "D:\\FILES\\NB_FO1.ZIP\r\n");
}

TEST_F(CompletionWithChildRunnerTest, WithoutSwapSpaceOnlyTheSysopIsToldAndTheScreenGoesOn) {
  FixedDiskSpace disk(0);
  Wire(disk);
  // The message waits for a local key: the caller's key is not taken.
  door_->device.PushKeys("\r");
  // Offered on the caller's side while the local keyboard holds nothing more after Enter. If the
  // message took keys from either side, this one would be gone.
  door_->driver.AddInput(kCallerPort, "k");
  ASSERT_FALSE(Run(*door_));
  // Written where the cursor stands, after the wait message, wrapping at the screen's edge.
  EXPECT_EQ(door_->device.TextAt(53, 10, 28), " Cannot Locate the Allocate ");
  // The 28 characters from column 53 fill the row up to column 80, so the rest begins at column 1
  // of the next.
  EXPECT_EQ(door_->device.TextAt(1, 11, 13), "Swap Space?! ");
  EXPECT_EQ(door_->CallerBytes().find("Cannot Locate"), std::string::npos);
  // Still unread, which shows that the wait was for the sysop.
  EXPECT_EQ(door_->driver.port(kCallerPort).input.size(), 1u);

  // An archive of an earlier run is there; nothing ran, so it is not handed off.
  stamps_["D:\\FILES\\NB_FO1.ZIP"].inode = 7;
  door_ = std::make_unique<Door>(true);
  Wire(disk);
  // Enter takes Download and m answers the runner's message. The caller's k is then left for the
  // closing wait, which does accept it.
  door_->device.PushKeys("\rm");
  door_->driver.AddInput(kCallerPort, "k");
  try {
    Run(*door_);
    ADD_FAILURE() << "the screen returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.code(), kNoArchiveExitCode);
    // The earlier archive has a stamp, but the check for a run that did not happen comes first, so
    // that is the reason given.
    EXPECT_EQ(end.reason(), "No hand-off: the archiver was not run");
  }
  EXPECT_TRUE(programs_.calls().empty());
  // This time the key was used, so the caller's screen went on to its end after the sysop's
  // message.
  EXPECT_EQ(door_->driver.port(kCallerPort).input.size(), 0u);
  EXPECT_NE(door_->CallerBytes().find("nished"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "CLBATCHT.1"));
}

}  // namespace
}  // namespace folio
