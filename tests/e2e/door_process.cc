#include "door_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace folio::e2e {
namespace {

using Clock = std::chrono::steady_clock;

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// Adds or replaces NAME=VALUE entries.
void Merge(std::vector<std::string>& env, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    bool replaced = false;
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
  Merge(env, extra);
  return env;
}

namespace {

// argv/envp arrays built before fork, so the child allocates nothing.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// In the child after fork: default signal handling, nothing blocked, then exec. On failure
// the errno goes up the close-on-exec pipe.
[[noreturn]] void ExecChild(const std::string& cwd, char** argv, char** envp, int error_fd,
                            bool search_path) {
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (cwd.empty() || chdir(cwd.c_str()) == 0) {
    if (search_path) {
      execvpe(argv[0], argv, envp);
    } else {
      execve(argv[0], argv, envp);
    }
  }
  int err = errno;
  ssize_t ignored = write(error_fd, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

// Reads the exec result pipe: 0 when the exec succeeded, else the child's errno.
int ExecError(int read_fd) {
  int err = 0;
  ssize_t n;
  do {
    n = read(read_fd, &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  close(read_fd);
  return n == sizeof err ? err : 0;
}

// Where the program finds an inherited caller's line.
constexpr int kLineFd = 3;

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

ExitStatus StatusOf(int wait_status) {
  ExitStatus s;
  if (WIFEXITED(wait_status)) {
    s.exited = true;
    s.code = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    s.signal = WTERMSIG(wait_status);
  }
  return s;
}

}  // namespace

std::string ExitStatus::ToString() const {
  std::string s =
      exited ? "exit code " + std::to_string(code) : "ended by signal " + std::to_string(signal);
  if (timed_out) s += " (killed after the time limit)";
  return s;
}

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
  return "";
}

DoorProcess::DoorProcess(const LaunchOptions& options) {
  std::vector<std::string> argv_strings = {options.program};
  argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_strings = DoorEnvironment(options.env);
  std::vector<char*> argv = CStrings(argv_strings);
  std::vector<char*> envp = CStrings(env_strings);

  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  winsize size{};
  size.ws_row = kRows;
  size.ws_col = kColumns;
  pid_ = forkpty(&master_fd_, nullptr, nullptr, &size);
  if (pid_ < 0) {
    close(error_pipe[0]);
    close(error_pipe[1]);
    throw std::runtime_error(std::string("forkpty failed: ") + strerror(errno));
  }
  if (pid_ == 0) {
    if (options.line_fd >= 0) {
      if (options.line_fd == kLineFd) {
        fcntl(kLineFd, F_SETFD, 0);
      } else {
        dup2(options.line_fd, kLineFd);
      }
    }
    ExecChild(options.cwd, argv.data(), envp.data(), error_pipe[1], false);
  }
  close(error_pipe[1]);
  if (int err = ExecError(error_pipe[0]); err != 0) {
    Reap(0);
    close(master_fd_);
    throw std::runtime_error("cannot start " + options.program + ": " + strerror(err));
  }
  SetNonBlocking(master_fd_);
}

DoorProcess::~DoorProcess() {
  Kill();
  if (master_fd_ >= 0) close(master_fd_);
}

void DoorProcess::SendBytes(std::string_view bytes) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!bytes.empty()) {
    ssize_t n = write(master_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EAGAIN && Clock::now() < deadline) {
      Pump();  // the program may be waiting for its output to be read
      pollfd fd{master_fd_, POLLOUT, 0};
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
  if (ended_) return false;
  // The state follows the name in parentheses, which may itself hold ") ".
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

void DoorProcess::Signal(int signal_number) {
  if (!ended_) kill(pid_, signal_number);
}

void DoorProcess::Kill() {
  if (ended_ || pid_ <= 0) return;
  kill(pid_, SIGKILL);
  Reap(0);
}

void DoorProcess::Reap(int options) {
  if (ended_) return;
  int wait_status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &wait_status, options);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    status_ = StatusOf(wait_status);
    ended_ = true;
  }
}

void DoorProcess::Pump() {
  // Reap first: whatever the program wrote before it ended is then read below.
  Reap(WNOHANG);
  if (master_fd_ < 0) return;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(master_fd_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<size_t>(n));
      terminal_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
      continue;
    }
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
  also.insert(also.begin(), this);
  if (!WaitUntil(
          also, [this] { return ended_; }, limit)) {
    ADD_FAILURE() << "the program did not end within " << limit.count()
                  << " ms; killed. Local screen:\n"
                  << LocalScreen().Dump();
    Kill();
    Pump();
    status_.timed_out = true;
  }
  return status_;
}

CommandResult RunCommand(const std::vector<std::string>& argv_in, std::chrono::milliseconds limit,
                         const std::vector<std::string>& extra_env, const std::string& cwd) {
  std::vector<std::string> argv_strings = argv_in;
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  Merge(env_strings, extra_env);
  std::vector<char*> argv = CStrings(argv_strings);
  std::vector<char*> envp = CStrings(env_strings);

  int out_pipe[2], err_pipe[2], error_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 ||
      pipe2(error_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    ExecChild(cwd, argv.data(), envp.data(), error_pipe[1], true);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(error_pipe[1]);
  CommandResult result;
  if (int err = ExecError(error_pipe[0]); err != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    waitpid(pid, nullptr, 0);
    throw std::runtime_error("cannot start " + argv_in.at(0) + ": " + strerror(err));
  }
  const auto deadline = Clock::now() + limit;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  bool timed_out = false;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      timed_out = true;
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
  if (timed_out) kill(pid, SIGKILL);
  int wait_status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &wait_status, timed_out ? 0 : WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) break;
    if (r == 0 && Clock::now() >= deadline) {
      timed_out = true;
      kill(pid, SIGKILL);
    } else if (r == 0) {
      poll(nullptr, 0, 10);
    }
  }
  result.status = StatusOf(wait_status);
  result.status.timed_out = timed_out;
  return result;
}

}  // namespace folio::e2e
