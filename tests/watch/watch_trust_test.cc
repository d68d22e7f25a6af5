// The watcher and the door's socket against what is not the sysop's: a socket of another
// user's in a folder open to all, a program that sends terminal bytes, a listener that
// never takes a connection, a terminal that stops taking the watcher's output.

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "spawn_plan.h"
#include "sysop_view.h"

namespace folio::e2e {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// What would drive a terminal that passed it on: the window title, the clipboard (OSC 52),
// the alternate screen, mouse reporting, and a query the terminal answers as if typed.
constexpr std::string_view kHostileBytes =
    "\x1b]0;owned\x07"
    "\x1b]52;c;b3duZWQ=\x07"
    "\x1b[?1049h\x1b[?1000h\x1b[?1006h"
    "\x1b[c";
constexpr std::string_view kSentinel = "<sentinel>";

sockaddr_un Address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

/// A program that serves a socket as a door would, but sends kHostileBytes to every
/// connection and keeps what it receives. It runs as `serve_as`; its socket file (mode
/// 0777) is owned by `owner`.
class HostileServer {
 public:
  HostileServer(const fs::path& path, uid_t serve_as, uid_t owner) : path_(path) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(got_, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    const sockaddr_un address = Address(path);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(got_[0]);
      Serve(address, serve_as, ready[1], got_[1]);
    }
    close(ready[1]);
    close(got_[1]);
    char byte = 0;
    pollfd p{ready[0], POLLIN, 0};
    const bool up = poll(&p, 1, 10'000) == 1 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (!up) throw std::runtime_error("the hostile server did not start");
    if (chown(path.c_str(), owner, owner) != 0) throw std::runtime_error("chown failed");
  }
  ~HostileServer() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(got_[0]);
  }
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  /// What every earlier connection sent: a last connection of the test's own says
  /// kSentinel, and the server takes connections in turn, so all before it is in.
  std::string ReceivedBefore() {
    const sockaddr_un address = Address(path_);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      ssize_t ignored = write(fd, kSentinel.data(), kSentinel.size());
      (void)ignored;
    }
    close(fd);
    std::string got;
    char buffer[4096];
    pollfd p{got_[0], POLLIN, 0};
    while (got.find(kSentinel) == std::string::npos && poll(&p, 1, 10'000) == 1) {
      ssize_t n = read(got_[0], buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got.substr(0, got.find(kSentinel));
  }

 private:
  // The child: system calls only, it was forked.
  [[noreturn]] static void Serve(const sockaddr_un& address, uid_t serve_as, int ready, int got) {
    if (serve_as != getuid() &&
        (setgroups(0, nullptr) != 0 || setgid(serve_as) != 0 || setuid(serve_as) != 0)) {
      _exit(1);
    }
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        chmod(address.sun_path, 0777) != 0 || listen(listener, 8) != 0 ||
        write(ready, "r", 1) != 1) {
      _exit(1);
    }
    for (;;) {
      int fd = accept(listener, nullptr, nullptr);
      if (fd < 0) _exit(1);
      ssize_t ignored = send(fd, kHostileBytes.data(), kHostileBytes.size(), MSG_NOSIGNAL);
      char buffer[4096];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) ignored = write(got, buffer, n);
      (void)ignored;
      close(fd);
    }
  }

  fs::path path_;
  pid_t pid_ = -1;
  int got_[2] = {-1, -1};
};

/// A folder open to all with the sticky bit, as /tmp is.
class SharedFolder {
 public:
  SharedFolder() {
    char pattern[] = "/tmp/folio-shared-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    fs::permissions(path_, fs::perms::all | fs::perms::sticky_bit);
  }
  ~SharedFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

::testing::AssertionResult NothingPassedOn(const DoorProcess& watcher) {
  for (std::string_view sequence : {"\x1b]", "\x1b[?1049h", "\x1b[?1000h", "\x1b[c"}) {
    if (watcher.Output().find(sequence) != std::string::npos) {
      return ::testing::AssertionFailure()
             << "the terminal got " << testing::PrintToString(std::string(sequence));
    }
  }
  if (watcher.LocalScreen().altscreen) return ::testing::AssertionFailure() << "altscreen on";
  return ::testing::AssertionSuccess();
}

// Root's watcher on another user's socket: refused before a byte passes either way.
TEST(WatcherTrustTest, ASocketThatIsNotTheSysopsIsRefusedBeforeAnythingPasses) {
  if (geteuid() != 0) GTEST_SKIP() << "serving a socket as another user needs root";
  SharedFolder shared;
  const struct {
    const char* name;
    uid_t serve_as;
    uid_t owner;
    const char* refusal;
  } cases[] = {
      {"owned and served by another user", kNobody, kNobody, "owned by user 65534"},
      {"served by another user, owned by root", kNobody, 0, "served by user 65534"},
      {"owned by another user, served by root", 0, kNobody, "owned by user 65534"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = shared.path() / (std::to_string(c.serve_as) + std::to_string(c.owner));
    HostileServer server(path, c.serve_as, c.owner);
    std::unique_ptr<DoorProcess> watcher = StartWatcher(path.string());
    ExitStatus end = watcher->WaitForExit(kExitLimit);
    EXPECT_TRUE(end.exited && end.code == 1) << end.ToString();
    EXPECT_NE(
        watcher->Output().find(std::string(c.refusal) + ", not by this user or root; not attached"),
        std::string::npos)
        << watcher->Output();
    EXPECT_TRUE(NothingPassedOn(*watcher));
    EXPECT_EQ(server.ReceivedBefore(), "");
  }
}

// Even the sysop's own socket reaches the terminal only as a picture: what is not one ends
// the watcher, and nothing of it is shown, nor anything but the greeting sent back.
TEST(WatcherTrustTest, TerminalBytesFromTheSocketNeverReachTheTerminal) {
  HostDir scratch;
  const fs::path path = scratch.Path() / "node1.sock";
  HostileServer server(path, getuid(), getuid());
  std::unique_ptr<DoorProcess> watcher = StartWatcher(path.string());
  ExitStatus end = watcher->WaitForExit(kExitLimit);
  EXPECT_TRUE(end.exited && end.code == 1) << end.ToString();
  EXPECT_NE(watcher->Output().find("what the socket sends is not a door's picture"),
            std::string::npos)
      << watcher->Output();
  EXPECT_TRUE(NothingPassedOn(*watcher));
  EXPECT_EQ(server.ReceivedBefore().find('\x1b'), std::string::npos);
}

// A listener at the door's socket path whose queue is full (it never accepts) is in use:
// the door says so and runs headless instead of waiting at its start.
TEST_F(SysopViewTest, AListenerWithAFullQueueDoesNotHoldTheDoor) {
  const sockaddr_un address = Address(socket_);
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  std::vector<int> queued;
  for (int i = 0; i < 64; ++i) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      EXPECT_EQ(errno, EAGAIN);
      close(fd);
      break;
    }
    queued.push_back(fd);
  }
  ASSERT_FALSE(queued.empty());

  Session run(HeadlessOptions(CallerLine::kNone));
  ExitStatus end = run.WaitForExit(kWaitLimit);
  EXPECT_TRUE(end.exited && end.code == 0) << end.ToString();
  EXPECT_NE(run.door().Output().find("another program is listening there; the local console is "
                                     "headless"),
            std::string::npos)
      << run.door().Output();
  for (int fd : queued) close(fd);
  close(listener);
}

/// folioscope-watch whose terminal is a pipe, 4 KiB deep, that nobody reads: a terminal
/// that has stopped taking output (a stalled connection, a paused pane).
class StalledWatcher {
 public:
  StalledWatcher(const fs::path& socket, const fs::path& cwd) {
    if (pipe2(in_, O_CLOEXEC) != 0 || pipe2(out_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    fcntl(out_[1], F_SETPIPE_SZ, 4096);
    SpawnPlan plan(cwd.string());
    plan.Dup(in_[0], 0);
    plan.Dup(out_[1], 1);
    plan.Open(2, "/dev/null", O_WRONLY);
    child_ = ChildProcess(plan.Start({BinPath("folioscope-watch").string(), socket.string()},
                                     DoorEnvironment({}), /*search_path=*/false));
    close(in_[0]);
    close(out_[1]);
  }
  ~StalledWatcher() {
    child_.Kill();
    close(in_[1]);
    close(out_[0]);
  }
  StalledWatcher(const StalledWatcher&) = delete;
  StalledWatcher& operator=(const StalledWatcher&) = delete;

  /// Whether the pipe is full: the watcher is held in its output.
  bool Full() const {
    int waiting = 0;
    return ioctl(out_[0], FIONREAD, &waiting) == 0 && waiting >= 4096;
  }
  void Signal(int sig) { child_.Signal(sig); }
  /// Waits for the end, reading nothing of the pipe; false after `limit`.
  bool Ends(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!child_.ended() && std::chrono::steady_clock::now() < deadline) {
      child_.Reap(WNOHANG);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return child_.ended();
  }

 private:
  int in_[2] = {-1, -1};
  int out_[2] = {-1, -1};
  ChildProcess child_;
};

// A terminal that stops taking the watcher's output never keeps the watcher from ending
// when it is asked to.
TEST_F(SysopViewTest, AWatcherWhoseTerminalStopsDrainingStillEndsOnTheSignals) {
  std::unique_ptr<Session> run = StartHeadlessDoor();
  ASSERT_TRUE(run->WaitForCallerText("  Download  "));
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    StalledWatcher watcher(socket_, scratch_.Path());
    ASSERT_TRUE(run->WaitUntil([&] { return watcher.Full(); }));
    watcher.Signal(sig);
    EXPECT_TRUE(watcher.Ends(kWaitLimit));
  }
}

}  // namespace
}  // namespace folio::e2e
