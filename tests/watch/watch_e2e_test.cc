// The sysop's view, run as a host runs a door with no terminal of its own: standard input,
// output and error are not a terminal, CONSOLE_SOCKET names the node's socket, the caller
// is on loopback TCP, and folioscope-watch runs on a pseudo-terminal whose screen an
// independent terminal emulator renders.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace folio::e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kDetachKey[] = "\x1d";  // Ctrl-]

SampleHostOptions HostOptions() {
  return SampleHostOptions::With(/*seed=*/5, /*areas=*/3, /*entries=*/12);
}

class SysopViewTest : public testing::Test {
 protected:
  SysopViewTest()
      : host_(HostDir::FromSampleHost(HostOptions())), socket_(scratch_.Path() / "node1.sock") {}

  /// The door with its standard input and output off any terminal (as a service or a
  /// superserver starts it) and its local console on the node's socket. Standard error
  /// stays on the harness's terminal, as a host's log, so that anything written there is
  /// seen.
  std::unique_ptr<Session> StartHeadlessDoor() {
    SessionOptions options = DoorOptions(host_, {"/U:1", "/P:1"}, /*with_caller=*/true);
    options.args = {"-c", "exec \"$0\" \"$@\" </dev/null >\"$DOOR_LOG\"", options.program, "/U:1",
                    "/P:1"};
    options.program = "/bin/sh";
    options.env.push_back("CONSOLE_SOCKET=" + socket_.string());
    options.env.push_back("DOOR_LOG=" + (scratch_.Path() / "door.log").string());
    auto run = std::make_unique<Session>(options);
    EXPECT_TRUE(run->ConnectCaller());
    EXPECT_TRUE(run->WaitUntil([&] { return fs::exists(socket_); }));
    return run;
  }

  std::unique_ptr<DoorProcess> Attach() {
    LaunchOptions launch;
    launch.program = BinPath("folioscope-watch").string();
    launch.args = {socket_.string()};
    return std::make_unique<DoorProcess>(launch);
  }

  /// Pumps the door, its caller and the watcher until `done()`.
  ::testing::AssertionResult WaitUntil(Session& run, DoorProcess& watcher,
                                       const std::function<bool()>& done) {
    if (e2e::WaitUntil({&run.door(), &run.caller(), &watcher}, done, kWaitLimit)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the watcher shows:\n"
                                         << watcher.LocalScreen().Dump() << run.Dump();
  }

  ::testing::AssertionResult WaitForWatcherText(Session& run, DoorProcess& watcher,
                                                std::string_view text) {
    return WaitUntil(run, watcher, [&] { return watcher.LocalScreen().Contains(text); });
  }

  /// The picture of the same run on a terminal of the door's own, at the lightbar.
  Screen TerminalPicture() {
    HostDir other = HostDir::FromSampleHost(HostOptions());
    Session run(DoorOptions(other, {"/U:1", "/P:1"}, /*with_caller=*/true));
    EXPECT_TRUE(run.ConnectCaller());
    EXPECT_TRUE(run.WaitForLocalText("  Download  "));
    Screen picture = run.LocalScreen();
    run.door().Kill();
    return picture;
  }

  HostDir scratch_;
  HostDir host_;
  fs::path socket_;
};

::testing::AssertionResult SamePicture(const Screen& expected, const Screen& actual) {
  std::string differences = ScreenDifferences(expected, actual, 1, 25);
  if (expected.cursor_visible != actual.cursor_visible) differences += "cursor visibility\n";
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differences << "watcher:\n" << actual.Dump();
}

// The watcher shows what a terminal would, status line included; it detaches and attaches
// again with a full repaint; its Ctrl-C is the local Ctrl-Break.
TEST_F(SysopViewTest, SamePictureAsATerminalDetachReattachAndCtrlBreak) {
  const Screen expected = TerminalPicture();
  std::unique_ptr<Session> run = StartHeadlessDoor();
  ASSERT_TRUE(run->WaitForCallerText("  Download  "));

  struct stat st {};
  ASSERT_EQ(lstat(socket_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::unique_ptr<DoorProcess> watcher = Attach();
  ASSERT_TRUE(WaitForWatcherText(*run, *watcher, "  Download  "));
  ASSERT_TRUE(WaitUntil(*run, *watcher, [&] {
    return ScreenDifferences(expected, watcher->LocalScreen(), 1, 25).empty();
  }));
  EXPECT_TRUE(SamePicture(expected, watcher->LocalScreen()));

  watcher->SendBytes(kDetachKey);
  ExitStatus detached = watcher->WaitForExit(kExitLimit, {&run->door(), &run->caller()});
  EXPECT_TRUE(detached.exited && detached.code == 0) << detached.ToString();
  EXPECT_TRUE(run->door().Running());

  std::unique_ptr<DoorProcess> again = Attach();
  ASSERT_TRUE(WaitForWatcherText(*run, *again, "  Download  "));
  ASSERT_TRUE(WaitUntil(*run, *again, [&] {
    return ScreenDifferences(expected, again->LocalScreen(), 1, 25).empty();
  }));
  EXPECT_TRUE(SamePicture(expected, again->LocalScreen()));

  again->SendKey(Key::kCtrlC);
  ExitStatus end = run->door().WaitForExit(kExitLimit, {&run->caller(), again.get()});
  EXPECT_TRUE(end.exited && end.code == 255) << end.ToString();
  ASSERT_TRUE(WaitForWatcherText(*run, *again, "^C"));
  ExitStatus watcher_end = again->WaitForExit(kExitLimit);
  EXPECT_TRUE(watcher_end.exited && watcher_end.code == 0) << watcher_end.ToString();
  EXPECT_FALSE(fs::exists(socket_));
  EXPECT_FALSE(again->LocalScreen().altscreen);
}

// A watcher that dies leaves the door running; the next one's keys drive the lightbar; the
// run ends normally with no watcher at all.
TEST_F(SysopViewTest, AKilledWatcherLeavesTheDoorRunningToANormalEnd) {
  std::unique_ptr<Session> run = StartHeadlessDoor();
  std::unique_ptr<DoorProcess> first = Attach();
  ASSERT_TRUE(WaitForWatcherText(*run, *first, "  Download  "));
  first->Kill();

  std::unique_ptr<DoorProcess> second = Attach();
  ASSERT_TRUE(WaitForWatcherText(*run, *second, "  Download  "));
  EXPECT_TRUE(run->door().Running());
  second->SendKey(Key::kEnter);  // Download, chosen at the sysop's keyboard
  ASSERT_TRUE(WaitForWatcherText(*run, *second, "Press a key"));
  ASSERT_TRUE(run->WaitForCallerText("Press a key"));
  second->Kill();

  run->caller().SendKey(Key::kEnter);
  ExitStatus end = run->WaitForExit();
  EXPECT_TRUE(end.exited && end.code == 0) << end.ToString();
  EXPECT_EQ(host_.ReadFile("CLBATCHT.1"), "C:\\FILES\\NB_FO1.ZIP\r\n");
  EXPECT_FALSE(fs::exists(socket_));
  EXPECT_EQ(run->door().Output(), "");  // not a line on standard error either
}

// A socket path that is taken is never written through or removed: the door says why on
// standard error and runs headless.
TEST_F(SysopViewTest, ATakenPathIsLeftAloneAndTheDoorRunsHeadless) {
  fs::path target = scratch_.Path() / "precious";
  scratch_.WriteFile("precious", "keep");
  fs::create_symlink(target, socket_);
  SessionOptions options = DoorOptions(host_, {"/U:1", "/P:1"}, /*with_caller=*/false);
  options.args = {"-c", "exec \"$0\" \"$@\" </dev/null >/dev/null", options.program, "/U:1",
                  "/P:1"};
  options.program = "/bin/sh";
  options.env.push_back("CONSOLE_SOCKET=" + socket_.string());
  Session run(options);
  ExitStatus end = run.WaitForExit();
  EXPECT_TRUE(end.exited && end.code == 0) << end.ToString();
  EXPECT_NE(run.door().Output().find("CONSOLE_SOCKET=" + socket_.string() +
                                     ": is a symbolic link; the local console is headless"),
            std::string::npos)
      << run.door().Output();
  EXPECT_TRUE(fs::is_symlink(socket_));
  EXPECT_EQ(scratch_.ReadFile("precious"), "keep");
}

TEST(WatcherCommandTest, UsageVersionAndASocketWithNoDoor) {
  const std::string watcher = BinPath("folioscope-watch").string();
  const std::chrono::milliseconds limit{10'000};
  CommandResult help = RunCommand({watcher, "--help"}, limit);
  EXPECT_EQ(help.status.code, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: folioscope-watch SOCKET")) << help.out;
  CommandResult version = RunCommand({watcher, "--version"}, limit);
  EXPECT_EQ(version.status.code, 0);
  EXPECT_TRUE(version.out.starts_with("folioscope-watch ")) << version.out;
  EXPECT_EQ(RunCommand({watcher}, limit).status.code, 2);
  EXPECT_EQ(RunCommand({watcher, "a", "b"}, limit).status.code, 2);

  HostDir scratch;
  CommandResult none = RunCommand({watcher, (scratch.Path() / "node9.sock").string()}, limit);
  EXPECT_EQ(none.status.code, 1);
  EXPECT_NE(none.err.find("node9.sock: No such file or directory"), std::string::npos) << none.err;
}

}  // namespace
}  // namespace folio::e2e
