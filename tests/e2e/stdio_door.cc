#include "stdio_door.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "loopback.h"
#include "spawn_plan.h"

namespace folio::e2e {
namespace {

// The smallest buffers a line may have when the test watches it fill.
constexpr int kSmallBuffer = 4096;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + " failed: " + strerror(errno));
}

// The descriptors a child is started with. Sources are first copied above every target,
// so that no placement overwrites a source still to be placed. The terminal, when there is
// one, is opened by its name in the child, which as the leader of a new session makes it
// the controlling terminal.
class ChildDescriptors {
 public:
  ChildDescriptors(SpawnPlan& plan, int terminal) : plan_(plan), terminal_(terminal) {}
  ~ChildDescriptors() {
    for (int fd : copies_) close(fd);
  }
  ChildDescriptors(const ChildDescriptors&) = delete;
  ChildDescriptors& operator=(const ChildDescriptors&) = delete;

  void Place(int fd, int target) {
    if (fd == terminal_ && terminal_at_ >= 0) {
      plan_.Dup(terminal_at_, target);
    } else if (fd == terminal_) {
      plan_.Open(target, ttyname(terminal_), O_RDWR);
      terminal_at_ = target;
    } else {
      int copy = fcntl(fd, F_DUPFD_CLOEXEC, kAboveTargets);
      Check(copy >= 0, "fcntl");
      copies_.push_back(copy);
      plan_.Dup(copy, target);
    }
  }
  void Null(int target) { plan_.Open(target, "/dev/null", O_RDWR); }

 private:
  static constexpr int kAboveTargets = 64;
  SpawnPlan& plan_;
  int terminal_;
  int terminal_at_ = -1;
  std::vector<int> copies_;
};

// The two sides of a caller's line: the door's ends, the caller's, and the door's side
// of the terminal when the line is one (-1 otherwise).
struct LineEnds {
  int door_in = -1, door_out = -1, caller_in = -1, caller_out = -1;
  int terminal = -1;
};

// With `small_buffers`, the door's side holds as little as the system allows, so that a
// test sees it fill.
LineEnds SocketLine(bool small_buffers) {
  const auto [door_end, caller_end] = LoopbackConnection(small_buffers ? kSmallBuffer : 0);
  return {door_end, door_end, caller_end, caller_end};
}

LineEnds PipeLine(bool small_buffers) {
  int keys[2], screen[2];
  Check(pipe2(keys, O_CLOEXEC) == 0 && pipe2(screen, O_CLOEXEC) == 0, "pipe2");
  if (small_buffers) fcntl(screen[1], F_SETPIPE_SZ, kSmallBuffer);
  return {keys[0], screen[1], screen[0], keys[1]};
}

LineEnds TerminalLine() {
  int master = -1, terminal = -1;
  winsize size{};
  size.ws_row = kRows;
  size.ws_col = kColumns;
  Check(openpty(&master, &terminal, nullptr, nullptr, &size) == 0, "openpty");
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(terminal, F_SETFD, FD_CLOEXEC);
  return {terminal, terminal, master, master, terminal};
}

LineEnds ListenerLine() {
  const auto [listener, caller_end] = LoopbackCallWaiting();
  return {listener, listener, caller_end, caller_end};
}

LineEnds MakeLine(StdioLine line, bool small_buffers) {
  switch (line) {
    case StdioLine::kListener:
      return ListenerLine();
    case StdioLine::kSocket:
      return SocketLine(small_buffers);
    case StdioLine::kPipePair:
      return PipeLine(small_buffers);
    case StdioLine::kTerminal:
      return TerminalLine();
  }
  return {};
}

// Starts the door in a session of its own, as a service manager starts it, on the door's
// ends of the line, its standard error on `error_pipe` (or the line). Gives the reason
// when it cannot be started, else nothing.
std::string StartDoor(const StdioDoor::Options& options, const LineEnds& ends, int error_pipe,
                      pid_t& pid) {
  std::string setting = options.setting;
  if (setting.empty()) {
    setting = options.line_fd == 0 ? "stdio" : "fd:" + std::to_string(options.line_fd);
  }
  std::vector<std::string> env = options.launch.env;
  env.push_back("FOSSIL_COM1=" + setting);
  std::vector<std::string> argv = {options.launch.program};
  argv.insert(argv.end(), options.launch.args.begin(), options.launch.args.end());

  SpawnPlan plan(options.launch.cwd, POSIX_SPAWN_SETSID);
  ChildDescriptors child(plan, ends.terminal);
  if (options.line_fd == 0) {
    child.Place(ends.door_in, 0);
    child.Place(ends.door_out, 1);
  } else {
    child.Null(0);
    child.Null(1);
    child.Place(ends.door_in, options.line_fd);
  }
  child.Place(options.error_on_line ? ends.door_out : error_pipe, 2);
  try {
    pid = plan.Start(std::move(argv), DoorEnvironment(env), false);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

}  // namespace

std::string LineName(StdioLine line) {
  switch (line) {
    case StdioLine::kSocket:
      return "Socket";
    case StdioLine::kPipePair:
      return "PipePair";
    case StdioLine::kTerminal:
      return "Terminal";
    case StdioLine::kListener:
      return "Listener";
  }
  return "";
}

// ---- LineCaller ----

size_t LineCaller::Unread() const {
  int waiting = 0;
  if (read_fd_ < 0 || ioctl(read_fd_, FIONREAD, &waiting) != 0 || waiting < 0) return 0;
  return static_cast<size_t>(waiting);
}

LineCaller::LineCaller(int read_fd, int write_fd) : read_fd_(read_fd), write_fd_(write_fd) {
  fcntl(read_fd_, F_SETFL, fcntl(read_fd_, F_GETFL) | O_NONBLOCK);
  if (write_fd_ != read_fd_) fcntl(write_fd_, F_SETFL, fcntl(write_fd_, F_GETFL) | O_NONBLOCK);
}

LineCaller::~LineCaller() { Close(); }

void LineCaller::Close() {
  if (write_fd_ >= 0 && write_fd_ != read_fd_) close(write_fd_);
  if (read_fd_ >= 0) close(read_fd_);
  read_fd_ = write_fd_ = -1;
}

void LineCaller::Hangup() { Close(); }

bool LineCaller::HasInput() const {
  pollfd probe{read_fd_, POLLIN, 0};
  return read_fd_ >= 0 && poll(&probe, 1, 0) > 0 && (probe.revents & POLLIN);
}

bool LineCaller::SendBytes(std::string_view bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!bytes.empty()) {
    if (write_fd_ < 0) return false;
    ssize_t n = send(write_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) {
      sigset_t pipe_only, old;
      sigemptyset(&pipe_only);
      sigaddset(&pipe_only, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
      n = write(write_fd_, bytes.data(), bytes.size());
      int saved = errno;
      timespec zero{};
      if (n < 0 && saved == EPIPE) sigtimedwait(&pipe_only, nullptr, &zero);
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
      errno = saved;
    }
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN && std::chrono::steady_clock::now() < deadline) {
      Pump();
      pollfd fd{write_fd_, POLLOUT, 0};
      poll(&fd, 1, 20);
    } else {
      return false;
    }
  }
  return true;
}

void LineCaller::Pump() {
  char buffer[8192];
  while (reading_ && read_fd_ >= 0) {
    ssize_t n = read(read_fd_, buffer, sizeof buffer);
    if (n > 0) {
      std::string_view chunk(buffer, static_cast<size_t>(n));
      received_.append(chunk);
      terminal_.Feed(chunk);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    peer_closed_ = true;  // end of stream, a reset, or EIO from a terminal nobody holds
    Close();
  }
  std::string replies = terminal_.TakeReplies();
  if (!replies.empty() && write_fd_ >= 0) SendBytes(replies);
}

// ---- StdioDoor ----

namespace {

// The caller hangs up before the door takes the line: its ends are closed (-1 then).
void HangUpFirst(LineEnds& ends, CallerAtStart how) {
  if (how == CallerAtStart::kOnTheLine) return;
  if (ends.terminal >= 0) throw std::logic_error("a terminal's caller cannot hang up first");
  if (how == CallerAtStart::kReset) {
    linger abort{1, 0};  // the close sends a reset
    Check(setsockopt(ends.caller_in, SOL_SOCKET, SO_LINGER, &abort, sizeof abort) == 0,
          "setsockopt");
  }
  if (ends.caller_out != ends.caller_in) close(ends.caller_out);
  close(ends.caller_in);
  ends.caller_in = ends.caller_out = -1;
}

}  // namespace

StdioDoor::StdioDoor(const Options& options) : line_(options.line) {
  LineEnds ends = MakeLine(options.line, options.watch_door_end);
  HangUpFirst(ends, options.caller_at_start);
  int errors[2];
  Check(pipe2(errors, O_CLOEXEC) == 0, "pipe2");
  pid_t pid = -1;
  const std::string failure = StartDoor(options, ends, errors[1], pid);
  child_ = ChildProcess(pid);
  close(errors[1]);
  error_fd_ = errors[0];
  fcntl(error_fd_, F_SETFL, fcntl(error_fd_, F_GETFL) | O_NONBLOCK);
  if (options.watch_door_end) {
    door_end_ = ends.door_out;
  } else if (ends.door_out != ends.door_in) {
    close(ends.door_out);
  }
  if (ends.door_in != door_end_) close(ends.door_in);
  caller_ = std::make_unique<LineCaller>(ends.caller_in, ends.caller_out);
  if (!failure.empty()) {
    close(error_fd_);
    error_fd_ = -1;
    throw std::runtime_error(failure);
  }
}

StdioDoor::~StdioDoor() {
  child_.Kill();
  if (error_fd_ >= 0) close(error_fd_);
  if (door_end_ >= 0) close(door_end_);
}

void StdioDoor::Signal(int signal_number) { child_.Signal(signal_number); }

void StdioDoor::StallLine() {
  if (line_ == StdioLine::kTerminal && door_end_ >= 0) tcflow(door_end_, TCOOFF);
}

bool StdioDoor::LineFull() const {
  if (door_end_ < 0) return false;
  pollfd probe{door_end_, POLLOUT, 0};
  return poll(&probe, 1, 0) == 0;
}

void StdioDoor::Pump() {
  child_.Reap(WNOHANG);
  char buffer[4096];
  while (error_fd_ >= 0) {
    ssize_t n = read(error_fd_, buffer, sizeof buffer);
    if (n > 0) {
      errors_.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n == 0) {
        close(error_fd_);
        error_fd_ = -1;
      }
      break;
    }
  }
}

bool StdioDoor::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return folio::e2e::WaitUntil({this, caller_.get()}, done, limit);
}

ExitStatus StdioDoor::WaitForExit(std::chrono::milliseconds limit) {
  // The end counts once standard error is read to its end too (the door's last line).
  if (!WaitUntil([this] { return child_.ended() && error_fd_ < 0; }, limit)) {
    if (!child_.ended()) {
      ADD_FAILURE() << "the door did not end within " << limit.count() << " ms; killed";
      child_.KillForTime();
    }
  }
  Pump();
  return child_.status();
}

}  // namespace folio::e2e
