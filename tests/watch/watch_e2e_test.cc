// The sysop's view end to end: what the watcher shows, its keys, its ends, and how the
// door's ends reach the host's log with the socket set.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sysop_view.h"

namespace folio::e2e {
namespace {

namespace fs = std::filesystem;

/// The picture of the same run on a terminal of the door's own, at the lightbar.
Screen TerminalPicture() {
  HostDir other = HostDir::FromSampleHost(HostOptions());
  Session run(DoorOptions(other, {"/U:1", "/P:1"}, CallerLine::kHandedListener));
  EXPECT_TRUE(run.ConnectCaller());
  EXPECT_TRUE(run.WaitForLocalText("  Download  "));
  Screen picture = run.LocalScreen();
  run.door().Kill();
  return picture;
}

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
  SessionOptions options = DoorOptions(host_, {"/U:1", "/P:1"}, CallerLine::kNone);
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

/// A shell script in the scratch folder, standing in for the command interpreter.
std::string WriteScript(const HostDir& scratch, const std::string& name, const std::string& body) {
  const fs::path path = scratch.Path() / name;
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(path, fs::perms::owner_all);
  return path.string();
}

/// Whether `pid` is a process that has not ended (a zombie has).
bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

pid_t ReadPid(const fs::path& file) {
  std::ifstream in(file);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

size_t Count(std::string_view text, std::string_view what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

/// Whether the lightbar's `item` is the highlighted one (cyan ground).
bool Highlighted(const Screen& screen, std::string_view item) {
  std::optional<Position> at = screen.Find(item);
  return at && screen.CellAt(at->x, at->y).bg == 3;
}

// A second door for the same node checks whether the socket is in use: that is no watcher,
// and the attached one stays. A watcher that really attaches takes over, and the one it
// took over from says so.
TEST_F(SysopViewTest, ASecondDoorsProbeIsNoWatcherAndANewWatcherTakesOver) {
  std::unique_ptr<Session> run = StartHeadlessDoor();
  std::unique_ptr<DoorProcess> first = Attach();
  ASSERT_TRUE(WaitForWatcherText(*run, *first, "  Download  "));

  Session second(HeadlessOptions(CallerLine::kNone));
  ExitStatus busy =
      second.door().WaitForExit(kExitLimit, {&run->door(), &run->caller(), first.get()});
  EXPECT_TRUE(busy.exited && busy.code == 16) << busy.ToString();

  first->SendKey(Key::kDown);
  ASSERT_TRUE(
      WaitUntil(*run, *first, [&] { return Highlighted(first->LocalScreen(), "    Exit    "); }));
  EXPECT_TRUE(first->Running());

  std::unique_ptr<DoorProcess> next = Attach();
  ASSERT_TRUE(
      WaitUntil(*run, *next, [&] { return Highlighted(next->LocalScreen(), "    Exit    "); }));
  ExitStatus taken = first->WaitForExit(kExitLimit, {&run->door(), &run->caller(), next.get()});
  EXPECT_TRUE(taken.exited && taken.code == 0) << taken.ToString();
  EXPECT_NE(first->Output().find("another watcher has taken over; detached"), std::string::npos)
      << first->Output();

  next->SendKey(Key::kEnter);  // Exit
  ExitStatus end = run->door().WaitForExit(kExitLimit, {&run->caller(), next.get()});
  EXPECT_TRUE(end.exited && end.code == 0) << end.ToString();
  ExitStatus watcher_end = next->WaitForExit(kExitLimit);
  EXPECT_TRUE(watcher_end.exited && watcher_end.code == 0) << watcher_end.ToString();
  EXPECT_NE(next->Output().find("the door has ended\r"), std::string::npos) << next->Output();
}

// The host's log line does not depend on whether a sysop might be watching.
TEST_F(SysopViewTest, TheHostsLogHearsTheEndAsWithoutTheSocket) {
  {
    SCOPED_TRACE("SIGTERM, no watcher");
    std::unique_ptr<Session> run = StartHeadlessDoor();
    ASSERT_TRUE(run->WaitForCallerText("  Download  "));
    run->door().Signal(SIGTERM);
    ExitStatus end = run->WaitForExit();
    EXPECT_TRUE(end.exited && end.code == 143) << end.ToString();
    EXPECT_NE(run->door().Output().find("folioscope: exit code 143"), std::string::npos)
        << run->door().Output();
  }
  {
    SCOPED_TRACE("the caller hangs up, a watcher attached");
    std::unique_ptr<Session> run = StartHeadlessDoor();
    std::unique_ptr<DoorProcess> watcher = Attach();
    ASSERT_TRUE(WaitForWatcherText(*run, *watcher, "  Download  "));
    run->caller().DropNow();
    ExitStatus end = run->door().WaitForExit(kExitLimit, {watcher.get()});
    EXPECT_TRUE(end.exited && end.code == 5) << end.ToString();
    EXPECT_NE(run->door().Output().find("folioscope: exit code 5"), std::string::npos)
        << run->door().Output();
  }
}

// As at a terminal, Ctrl-C while the archiver runs is the archiver's, at once, and no
// Ctrl-Break of the door's afterwards.
TEST_F(SysopViewTest, CtrlCAtTheWatcherInterruptsTheArchiverAtOnce) {
  const fs::path pid_file = scratch_.Path() / "archiver.pid";
  const std::string comspec =
      WriteScript(scratch_, "sleepy", "echo $$ > '" + pid_file.string() + "'\nexec sleep 600");
  std::unique_ptr<Session> run = StartHeadlessDoor({"COMSPEC=" + comspec});
  std::unique_ptr<DoorProcess> watcher = Attach();
  ASSERT_TRUE(WaitForWatcherText(*run, *watcher, "  Download  "));
  watcher->SendKey(Key::kEnter);
  ASSERT_TRUE(WaitUntil(*run, *watcher, [&] { return ReadPid(pid_file) > 0; }));
  const pid_t archiver = ReadPid(pid_file);

  watcher->SendKey(Key::kCtrlC);
  const bool interrupted = WaitUntil(*run, *watcher, [&] { return !Alive(archiver); });
  if (!interrupted) kill(archiver, SIGKILL);
  EXPECT_TRUE(interrupted) << "the archiver was not interrupted";
  watcher->SendKey(Key::kEnter);  // for whatever the door asks next
  ExitStatus end = run->door().WaitForExit(kExitLimit, {&run->caller(), watcher.get()});
  EXPECT_TRUE(end.exited && end.code != 255) << end.ToString();
}

// What the sysop types while the archiver runs waits for the door, as a terminal's
// type-ahead does.
TEST_F(SysopViewTest, KeysTypedWhileTheArchiverRunsWaitForTheDoor) {
  const fs::path held = scratch_.Path() / "held";
  const fs::path go = scratch_.Path() / "go";
  const std::string comspec =
      WriteScript(scratch_, "held",
                  ": > '" + held.string() + "'\nwhile [ ! -e '" + go.string() +
                      "' ]; do sleep 0.02; done\nexec '" + BinPath("doscmd").string() + "' \"$@\"");
  std::unique_ptr<Session> run = StartHeadlessDoor({"COMSPEC=" + comspec});
  std::unique_ptr<DoorProcess> watcher = Attach();
  ASSERT_TRUE(WaitForWatcherText(*run, *watcher, "  Download  "));
  watcher->SendKey(Key::kEnter);
  ASSERT_TRUE(WaitUntil(*run, *watcher, [&] { return fs::exists(held); }));

  watcher->SendKey(Key::kEnter);  // ahead of "Press a key"
  e2e::WaitUntil(
      {&run->door(), &run->caller(), watcher.get()}, [] { return false; },
      std::chrono::milliseconds(200));
  std::ofstream(go).put('\n');
  ExitStatus end = run->door().WaitForExit(kWaitLimit, {&run->caller(), watcher.get()});
  EXPECT_TRUE(end.exited && end.code == 0) << end.ToString();
  ASSERT_TRUE(host_.Exists("CLBATCHT.1"));
  EXPECT_EQ(host_.ReadFile("CLBATCHT.1"), "C:\\FILES\\NB_FO1.ZIP\r\n");
}

// An overlong form of P (Down at the lightbar) is no key at all: Enter after it still
// chooses Download.
TEST_F(SysopViewTest, AnOverlongFormFromTheWatcherIsNoKey) {
  std::unique_ptr<Session> run = StartHeadlessDoor();
  std::unique_ptr<DoorProcess> watcher = Attach();
  ASSERT_TRUE(WaitForWatcherText(*run, *watcher, "  Download  "));
  watcher->SendBytes("\xe0\x81\x90");
  watcher->SendKey(Key::kEnter);
  ASSERT_TRUE(WaitForWatcherText(*run, *watcher, "Press a key"));
  watcher->SendKey(Key::kEnter);
  ExitStatus end = run->door().WaitForExit(kExitLimit, {&run->caller(), watcher.get()});
  EXPECT_TRUE(end.exited && end.code == 0) << end.ToString();
  EXPECT_TRUE(host_.Exists("CLBATCHT.1"));
}

// A resize may leave the terminal's screen in any state: the watcher paints it all again.
TEST_F(SysopViewTest, TheWatcherRepaintsWhenItsTerminalIsResized) {
  std::unique_ptr<Session> run = StartHeadlessDoor();
  std::unique_ptr<DoorProcess> watcher = Attach();
  ASSERT_TRUE(WaitForWatcherText(*run, *watcher, "  Download  "));
  constexpr std::string_view kClear = "\x1b[2J";
  const size_t clears = Count(watcher->Output(), kClear);
  watcher->Signal(SIGWINCH);
  ASSERT_TRUE(WaitUntil(*run, *watcher, [&] { return Count(watcher->Output(), kClear) > clears; }));
  EXPECT_TRUE(WaitForWatcherText(*run, *watcher, "  Download  "));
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
