/*
 * Starts the programs under test, feeds them input, and collects their output and exit status. A
 * DoorProcess gets a pseudo-terminal from its constructor; from then on Pump does the work,
 * reaping the child, draining the terminal into both the byte log and the emulator, and sending
 * the emulator's replies back. SendBytes and Pump can call each other, since a program may stop
 * reading until its own output is taken. RunCommand serves plain commands instead: it starts one
 * on pipes, reads both to their ends, then reaps it, with one deadline across the last two steps.
 */
#include "door_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "spawn_plan.h"

extern char** environ;

namespace folio::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// An entry without '=' counts as a name in full, because find then gives npos and substr keeps
// everything.
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// Adds or replaces NAME=VALUE entries.
void Merge(std::vector<std::string>& env, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    bool replaced = false;
    // The scan goes on after a match, so duplicates already in `env` all get the new value. Later
    // entries win: "A=1" then "A=2" leaves just "A=2".
    for (std::string& have : env) {
      if (NameOf(have) == NameOf(entry)) {
        have = entry;
        replaced = true;
      }
    }
    if (!replaced) env.push_back(entry);
  }
}

}  // namespace

std::vector<std::string> DoorEnvironment(const std::vector<std::string>& extra) {
  // The fallback stands in for an unset variable; one that is set but empty stays empty.
  auto inherited = [](const char* name, const char* fallback) -> std::string {
    const char* value = getenv(name);
    return std::string(name) + "=" + (value != nullptr ? value : fallback);
  };
  std::vector<std::string> env = {inherited("PATH", "/usr/bin:/bin"), inherited("HOME", "/"),
                                  "TERM=xterm-256color", "LANG=C.UTF-8"};
  // Sanitizer settings of the test run apply to the programs it starts.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (getenv(name) != nullptr) env.push_back(inherited(name, ""));
  }
  // Merged last, so that `extra` can override the defaults and the sanitizer settings alike.
  Merge(env, extra);
  return env;
}

namespace {

// Where the program finds an inherited caller's line.
constexpr int kLineFd = 3;

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

std::string KeyBytes(Key key) {
  switch (key) {
    case Key::kUp:
      return "\x1B[A";
    case Key::kDown:
      return "\x1B[B";
    case Key::kRight:
      return "\x1B[C";
    case Key::kLeft:
      return "\x1B[D";
    case Key::kEnter:
      return "\r";
    case Key::kEscape:
      return "\x1B";
    case Key::kF10:
      return "\x1B[21~";
    case Key::kCtrlC:
      return "\x03";
  }
  // The switch covers each enumerator, so this is reached only by a value cast from outside the
  // enum.
  return "";
}

// The destructor does not run when a constructor throws, so the failure paths here close the
// descriptors themselves.
DoorProcess::DoorProcess(const LaunchOptions& options) {
  std::vector<std::string> argv_strings = {options.program};
  argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_strings = DoorEnvironment(options.env);

  // The terminal is made here and the program opens its side as a session leader, which
  // makes it the program's controlling terminal, as forkpty would.
  master_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_fd_ < 0 || grantpt(master_fd_) != 0 || unlockpt(master_fd_) != 0) {
    if (master_fd_ >= 0) close(master_fd_);
    throw std::runtime_error(std::string("cannot make a terminal: ") + strerror(errno));
  }
  // Sized before the program starts, so that its first query already sees 80x25.
  winsize size{};
  size.ws_row = kRows;
  size.ws_col = kColumns;
  ioctl(master_fd_, TIOCSWINSZ, &size);
  // ptsname returns a static buffer that a later call may overwrite, hence the copy.
  const std::string slave_name = ptsname(master_fd_);
  // Held until the program has its own, so that the terminal never looks hung up.
  int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  // A copy above 3, so that descriptor 3 is made by a dup2 that clears close-on-exec.
  int line = options.line_fd >= 0 ? fcntl(options.line_fd, F_DUPFD_CLOEXEC, 10) : -1;
  try {
    SpawnPlan plan(options.cwd, POSIX_SPAWN_SETSID);
    // Opened without O_NOCTTY, unlike the harness's own opens: this is the open that gives the new
    // session its controlling terminal. It comes first because the Dup calls below copy it.
    plan.Open(STDIN_FILENO, slave_name.c_str(), O_RDWR);
    plan.Dup(STDIN_FILENO, STDOUT_FILENO);
    if (options.error_file.empty()) {
      plan.Dup(STDIN_FILENO, STDERR_FILENO);
    } else {
      plan.Open(STDERR_FILENO, options.error_file.c_str(), O_WRONLY | O_CREAT | O_APPEND);
    }
    if (line >= 0) plan.Dup(line, kLineFd);
    child_ = ChildProcess(plan.Start(std::move(argv_strings), std::move(env_strings), false));
  } catch (...) {
    for (int fd : {slave, line, master_fd_}) {
      if (fd >= 0) close(fd);
    }
    throw;
  }
  // Both are the harness's own copies; options.line_fd stays with whoever passed it. If `slave`
  // stayed open, the terminal would keep a holder after the program ended, and Pump would not see
  // the EIO that tells it to close the master.
  for (int fd : {slave, line}) {
    if (fd >= 0) close(fd);
  }
  // Pump reads until EAGAIN and SendBytes relies on the same error to notice a full terminal; a
  // blocking descriptor would hang both.
  SetNonBlocking(master_fd_);
}

DoorProcess::~DoorProcess() {
  // Killed before the master closes, so that the program does not get to react to a hang-up of its
  // terminal.
  Kill();
  if (master_fd_ >= 0) close(master_fd_);
}

void DoorProcess::SendBytes(std::string_view bytes) {
  // One limit for the whole call, checked when the terminal is full; partial writes do not extend
  // it.
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!bytes.empty()) {
    ssize_t n = write(master_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EAGAIN && Clock::now() < deadline) {
      Pump();  // the program may be waiting for its output to be read
      pollfd fd{master_fd_, POLLOUT, 0};
      // A short wait, so that Pump soon runs again: room may appear only after more output has
      // been read. If Pump has closed the master, poll ignores the -1 and the next write fails
      // with EBADF, which ends the loop with a test failure.
      poll(&fd, 1, 20);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      ADD_FAILURE() << "cannot type on the local terminal: " << strerror(errno);
      return;
    }
  }
}

bool DoorProcess::Stopped() const {
  // Once the child is reaped its pid may belong to another process, so /proc is not consulted.
  if (child_.ended()) return false;
  // The state follows the name in parentheses, which may itself hold ") ".
  std::ifstream stat("/proc/" + std::to_string(child_.pid()) + "/stat");
  std::string line;
  std::getline(stat, line);
  // In "42 (a) b) T 1" the last ')' is at index 8 and the state at 10. An unreadable file leaves
  // `line` empty and the answer false. A tracing stop shows as 't' and does not count.
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

void DoorProcess::Signal(int signal_number) { child_.Signal(signal_number); }

void DoorProcess::Kill() { child_.Kill(); }

void DoorProcess::Pump() {
  // Reap first: whatever the program wrote before it ended is then read below.
  child_.Reap(WNOHANG);
  if (master_fd_ < 0) return;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(master_fd_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<size_t>(n));
      terminal_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
      continue;
    }
    // EAGAIN matches neither this test nor the next, so it reaches the break with the master still
    // open.
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == EIO) {
      // Every holder of the terminal's other side has gone.
      close(master_fd_);
      master_fd_ = -1;
    }
    break;
  }
  std::string replies = terminal_.TakeReplies();
  if (!replies.empty() && master_fd_ >= 0) SendBytes(replies);
}

ExitStatus DoorProcess::WaitForExit(std::chrono::milliseconds limit,
                                    std::vector<PumpSource*> also) {
  // `also` is a copy, so the caller's list is unchanged.
  also.insert(also.begin(), this);
  if (!WaitUntil(
          also, [this] { return child_.ended(); }, limit)) {
    // Recorded before the kill, so the message shows the screen as it was when time ran out.
    ADD_FAILURE() << "the program did not end within " << limit.count()
                  << " ms; killed. Local screen:\n"
                  << LocalScreen().Dump();
    child_.KillForTime();
    Pump();
  }
  return child_.status();
}

namespace {

// A command started with its standard output and error on pipes that the test reads.
struct StartedCommand {
  pid_t pid;
  // The read ends of the pipes; ReadOutputs closes them.
  int out_fd;
  int err_fd;
};

StartedCommand StartCommand(std::vector<std::string> argv,
                            const std::vector<std::string>& extra_env, const std::string& cwd) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  Merge(env, extra_env);
  int out_pipe[2], err_pipe[2];
  // With close-on-exec the command keeps just the copies made on its standard descriptors, not the
  // pipes' other ends.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    throw std::runtime_error("pipe2 failed");
  }
  pid_t pid = -1;
  try {
    SpawnPlan plan(cwd);
    plan.Open(STDIN_FILENO, "/dev/null", O_RDONLY);
    plan.Dup(out_pipe[1], STDOUT_FILENO);
    plan.Dup(err_pipe[1], STDERR_FILENO);
    pid = plan.Start(std::move(argv), std::move(env), true);
  } catch (...) {
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    throw;
  }
  // While the test held a write end itself, reading would not reach end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  return {pid, out_pipe[0], err_pipe[0]};
}

// Reads both pipes to their ends into `out` and `err` and closes them; false when the
// deadline came first.
bool ReadOutputs(const StartedCommand& command, Clock::time_point deadline, std::string& out,
                 std::string& err) {
  // Both pipes are polled together, since a command blocked on a full error pipe would not finish
  // its output. A descriptor set to -1 is ignored by poll and marks a finished pipe. A background
  // process that inherited a write end keeps that pipe open, even after the command exits.
  pollfd fds[2] = {{command.out_fd, POLLIN, 0}, {command.err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  bool in_time = true;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    // Rounded up, so that 0.4 ms left gives a wait of 1 ms and not an early timeout.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      in_time = false;
      break;
    }
    if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[8192];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  return in_time;
}

// Reaps the command, killed at once when `timed_out`, else when the deadline passes.
ExitStatus ReapCommand(pid_t pid, Clock::time_point deadline, bool timed_out) {
  if (timed_out) kill(pid, SIGKILL);
  int wait_status = 0;
  for (;;) {
    // SIGKILL cannot be caught or ignored, so waiting without WNOHANG is fine once it is sent.
    pid_t r = waitpid(pid, &wait_status, timed_out ? 0 : WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) break;
    // Reached by a command that closed its outputs but runs on. Setting `timed_out` also makes the
    // next waitpid block.
    if (r == 0 && Clock::now() >= deadline) {
      timed_out = true;
      kill(pid, SIGKILL);
    } else if (r == 0) {
      poll(nullptr, 0, 10);
    }
  }
  ExitStatus status = ExitStatus::FromWait(wait_status);
  status.timed_out = timed_out;
  return status;
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                         const std::vector<std::string>& extra_env, const std::string& cwd) {
  const StartedCommand command = StartCommand(argv, extra_env, cwd);
  // Reading and reaping share this deadline, so `limit` is not granted twice.
  const auto deadline = Clock::now() + limit;
  CommandResult result;
  const bool in_time = ReadOutputs(command, deadline, result.out, result.err);
  result.status = ReapCommand(command.pid, deadline, !in_time);
  return result;
}

}  // namespace folio::e2e
