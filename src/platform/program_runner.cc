#include "platform/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>

namespace folio {
namespace {

constexpr std::array<int, 12> kSignals = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE, SIGALRM, SIGTERM,
                                          SIGUSR1, SIGUSR2, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH};
using Dispositions = std::array<struct sigaction, kSignals.size()>;

constexpr int kExecFailedStatus = 127;

bool ReadAll(int fd, void* buffer, size_t size, size_t& got) {
  got = 0;
  while (got < size) {
    ssize_t n = read(fd, static_cast<char*>(buffer) + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    got += static_cast<size_t>(n);
  }
  return true;
}

pid_t WaitFor(pid_t pid, int& status) {
  pid_t done;
  do {
    done = waitpid(pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  return done;
}

// The door's controlling terminal when the door is in its foreground, else -1: the child
// then gets the terminal's foreground while it runs.
int ForegroundTerminal() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (isatty(fd) == 1 && tcgetpgrp(fd) == getpgrp()) return fd;
  }
  return -1;
}

// Hands the terminal's foreground to `group`. From the background this would stop the
// door with SIGTTOU unless the signal is held back meanwhile.
void GiveForeground(int terminal, pid_t group) {
  if (terminal < 0) return;
  sigset_t ttou, previous;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &previous);
  tcsetpgrp(terminal, group);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Signals the child's group (the child and what it started), or the child alone when the
// group is gone.
void SignalChild(pid_t pid, int sig) {
  if (kill(-pid, sig) != 0) kill(pid, sig);
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr timespec kNoWait = {0, 0};

// A descriptor that becomes readable when the process ends; -1 when the kernel has none
// (the child's SIGCHLD then wakes the wait). Through syscall: the C library's wrapper is
// not declared for C++ everywhere.
int OpenPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Whether the child has ended, leaving it to be reaped.
bool Ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// What the wait for a child wakes for besides its end, read from one descriptor: the
// child's SIGCHLD (a stop), held back for as long as this lives, and the requests to end
// `held` (already held back by the exchange of dispositions), or none.
class WaitSignals {
 public:
  explicit WaitSignals(const sigset_t* held) {
    sigset_t watched;
    if (held != nullptr) {
      watched = *held;
    } else {
      sigemptyset(&watched);
    }
    sigemptyset(&chld_);
    sigaddset(&chld_, SIGCHLD);
    sigaddset(&watched, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld_, &before_);
    fd_ = signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
  }
  ~WaitSignals() {
    if (fd_ >= 0) close(fd_);
    // A SIGCHLD of the child's that the wait did not take is of no use to anyone.
    sigtimedwait(&chld_, nullptr, &kNoWait);
    sigprocmask(SIG_SETMASK, &before_, nullptr);
  }
  WaitSignals(const WaitSignals&) = delete;
  WaitSignals& operator=(const WaitSignals&) = delete;
  int fd() const { return fd_; }

 private:
  sigset_t chld_{};
  sigset_t before_{};
  int fd_ = -1;
};

// Everything the child needs between fork and exec, made ready before the fork: the child
// makes only async-signal-safe calls.
struct ChildStart {
  const char* path;
  char** argv;
  const Dispositions* dispositions;
  const sigset_t* mask;
  pid_t door;
  int report;    // where an exec error goes
  int go;        // read once the child's group has the terminal
  int error_fd;  // the child's standard error, or -1
  int null_fd;   // the null device, for the caller's descriptors, or -1
  unsigned caller_std_fds;
};

[[noreturn]] void StartChild(const ChildStart& start) {
  setpgid(0, 0);
  // Killed with the door, whatever kills the door.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != start.door) _exit(kExecFailedStatus);
  for (size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], &(*start.dispositions)[i], nullptr);
  }
  char byte;
  while (read(start.go, &byte, 1) < 0 && errno == EINTR) {
  }
  sigprocmask(SIG_SETMASK, start.mask, nullptr);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if ((start.caller_std_fds & (1u << fd)) != 0 && start.null_fd >= 0) dup2(start.null_fd, fd);
  }
  if (start.error_fd >= 0) dup2(start.error_fd, STDERR_FILENO);
  execv(start.path, start.argv);
  int error = errno;
  ssize_t written = write(start.report, &error, sizeof error);
  (void)written;
  _exit(kExecFailedStatus);
}

}  // namespace

int DosExecError(int errno_value) {
  switch (errno_value) {
    case ENOENT:
    case ENAMETOOLONG:
      return kDosFileNotFound;
    case ENOTDIR:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case ENOMEM:
    case EAGAIN:
      return kDosNotEnoughMemory;
    case E2BIG:
      return kDosBadEnvironment;
    case ENOEXEC:
      return kDosBadFormat;
    default:
      // Any errno not listed, EACCES among them, counts as access denied.
      return kDosAccessDenied;
  }
}

struct HostProgramRunner::Signals {
  Dispositions startup{};
  sigset_t startup_mask{};
  Dispositions door{};  // the door's own, kept while a child runs
  sigset_t door_mask{};
  sigset_t held{};  // the requests to end that Run passes on (those the door does not ignore)
  bool any_held = false;
};

HostProgramRunner::HostProgramRunner() : signals_(std::make_unique<Signals>()) {
  for (size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], nullptr, &signals_->startup[i]);
  }
  sigprocmask(SIG_SETMASK, nullptr, &signals_->startup_mask);
}

HostProgramRunner::~HostProgramRunner() {
  if (exchanged_) ExchangeSignals();
}

void HostProgramRunner::ExchangeSignals() {
  if (exchanged_) {
    for (size_t i = 0; i < kSignals.size(); ++i)
      sigaction(kSignals[i], &signals_->door[i], nullptr);
    // A request to end that Run did not take is delivered to the door's own handler now.
    sigprocmask(SIG_SETMASK, &signals_->door_mask, nullptr);
    exchanged_ = false;
    return;
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigemptyset(&signals_->held);
  signals_->any_held = false;
  for (size_t i = 0; i < kSignals.size(); ++i) {
    bool ignored = kSignals[i] == SIGINT || kSignals[i] == SIGQUIT;
    // The door keeps its own SIGTERM and SIGHUP, held back so that Run can pass a request
    // to end on to the child; one the door ignores (nohup) stays ignored.
    bool kept = kSignals[i] == SIGTERM || kSignals[i] == SIGHUP;
    const struct sigaction* during = kept ? nullptr : ignored ? &ignore : &signals_->startup[i];
    sigaction(kSignals[i], during, &signals_->door[i]);
    if (kept && signals_->door[i].sa_handler != SIG_IGN) {
      sigaddset(&signals_->held, kSignals[i]);
      signals_->any_held = true;
    }
  }
  sigprocmask(SIG_BLOCK, &signals_->held, &signals_->door_mask);
  exchanged_ = true;
}

void HostProgramRunner::set_caller_descriptors(const std::vector<int>& fds) {
  caller_std_fds_ = 0;
  for (int fd : fds) {
    // Higher descriptors are dropped: {0, 2, 7} gives the mask 5, bits 0 and 2.
    if (fd >= STDIN_FILENO && fd <= STDERR_FILENO) caller_std_fds_ |= 1u << fd;
  }
}

int HostProgramRunner::OpenErrorOutput() const {
  if (error_output_.empty()) return -1;
  // Non-blocking, so that a FIFO in the file's place is passed over instead of waited for.
  int fd = open(error_output_.c_str(),
                O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  // A symbolic link at the path ends here as well, through O_NOFOLLOW.
  if (fd < 0) return -1;
  struct stat st;
  // Never into a file that has other names too (a host file linked in its place).
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
    close(fd);
    return -1;
  }
  return fd;
}

// Ctrl-Z at the terminal stops the child's group, which is the terminal's job now; the
// door stops with it, as the one job the host or the shell started, and when that job is
// continued the child is too. (A door that cannot stop, an orphan or one that ignores the
// stop, just lets the child go on.)
void FollowStop(pid_t pid, int terminal) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOHANG) != 0 || info.si_pid != pid ||
      info.si_code != CLD_STOPPED) {
    return;
  }
  if (info.si_status != SIGTSTP && info.si_status != SIGTTIN && info.si_status != SIGTTOU) return;
  GiveForeground(terminal, getpgrp());
  raise(SIGTSTP);
  GiveForeground(terminal, pid);
  SignalChild(pid, SIGCONT);
}

int HostProgramRunner::WaitForChild(int pid, int signal_fd, int terminal) {
  int pidfd = OpenPidfd(pid);
  int64_t kill_at = -1;  // when the grace of a child asked to end runs out
  int status = 0;
  for (;;) {
    pollfd fds[2] = {{pidfd, POLLIN, 0}, {signal_fd, POLLIN, 0}};
    int timeout = -1;
    if (kill_at >= 0) timeout = static_cast<int>(std::max<int64_t>(0, kill_at - NowMs()));
    int ready = poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) break;
    bool ended = pidfd >= 0 ? (fds[0].revents & POLLIN) != 0 : Ended(pid);
    if (ended) break;
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo info{};
      bool got = read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info);
      int sig = got ? static_cast<int>(info.ssi_signo) : 0;
      if (sig == SIGCHLD) {
        FollowStop(pid, terminal);
      } else if (sig != 0 && end_request_ == 0) {
        end_request_ = sig;
        SignalChild(pid, end_request_);
        kill_at = NowMs() + kChildGraceMs;
      }
    }
    if (kill_at >= 0 && NowMs() >= kill_at) {
      SignalChild(pid, SIGKILL);
      kill_at = -1;
    }
  }
  // Whatever the child started goes with it when the run is being ended; the child is
  // not reaped yet, so its group's number still names no one else.
  if (end_request_ != 0) SignalChild(pid, SIGKILL);
  if (pidfd >= 0) close(pidfd);
  if (WaitFor(pid, status) != pid) return -1;
  return status;
}

int HostProgramRunner::Run(const std::string& path, const std::string& tail) {
  end_request_ = 0;
  if (path.empty()) return kDosFileNotFound;

  // Everything the child needs is ready before the fork: between fork and exec it makes
  // only async-signal-safe calls.
  char* argv[3] = {const_cast<char*>(path.c_str()),
                   tail.empty() ? nullptr : const_cast<char*>(tail.c_str()), nullptr};
  Dispositions child = signals_->startup;
  for (struct sigaction& action : child) {
    if (action.sa_handler != SIG_IGN) {
      action.sa_handler = SIG_DFL;
      action.sa_flags &= ~SA_SIGINFO;
    }
  }
  const pid_t door_pid = getpid();
  const int terminal = ForegroundTerminal();

  int report[2];  // the child's exec error, if any; closed by a successful exec
  if (pipe2(report, O_CLOEXEC) != 0) return DosExecError(errno);
  int go[2];  // the child waits for its process group to be the terminal's foreground
  if (pipe2(go, O_CLOEXEC) != 0) {
    int error = errno;
    close(report[0]);
    close(report[1]);
    return DosExecError(error);
  }
  int error_fd = OpenErrorOutput();
  int null_fd = caller_std_fds_ != 0 ? open("/dev/null", O_RDWR | O_CLOEXEC) : -1;
  WaitSignals wait_signals(exchanged_ ? &signals_->held : nullptr);
  int signal_fd = wait_signals.fd();
  auto close_all = [&] {
    for (int fd : {report[0], report[1], go[0], go[1], error_fd, null_fd}) {
      if (fd >= 0) close(fd);
    }
  };
  pid_t pid = fork();
  if (pid < 0) {
    close_all();
    return kDosNotEnoughMemory;
  }
  if (pid == 0) {
    close(report[0]);
    close(go[1]);
    StartChild({path.c_str(), argv, &child, &signals_->startup_mask, door_pid, report[1], go[0],
                error_fd, null_fd, caller_std_fds_});
  }
  close(report[1]);
  close(go[0]);
  report[1] = go[0] = -1;
  setpgid(pid, pid);
  GiveForeground(terminal, pid);
  ssize_t sent = write(go[1], "g", 1);
  (void)sent;
  close(go[1]);
  go[1] = -1;
  int exec_error = 0;
  size_t got = 0;
  bool read_ok = ReadAll(report[0], &exec_error, sizeof exec_error, got);
  int status = WaitForChild(pid, signal_fd, terminal);
  GiveForeground(terminal, getpgrp());
  close_all();
  if (read_ok && got == sizeof exec_error) {
    last_status_.reset();
    return DosExecError(exec_error);
  }
  if (status >= 0) {
    last_status_ = status;
  } else {
    last_status_.reset();
  }
  return 0;
}

}  // namespace folio
