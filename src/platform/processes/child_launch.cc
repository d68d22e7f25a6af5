#include "platform/processes/child_launch.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/processes/foreground_terminal.h"

namespace folio {
namespace {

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

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

ChildLaunch::ChildLaunch(const std::string& path, const std::string& tail,
                         const Dispositions& dispositions, const sigset_t& mask,
                         unsigned caller_std_fds)
    : path_(path),
      tail_(tail),
      dispositions_(dispositions),
      mask_(mask),
      caller_std_fds_(caller_std_fds) {}

ChildLaunch::~ChildLaunch() {
  for (int* fd : {&report_[0], &report_[1], &go_[0], &go_[1], &error_fd_, &null_fd_}) {
    CloseIfOpen(*fd);
  }
}

int ChildLaunch::OpenPipes() {
  if (pipe2(report_, O_CLOEXEC) != 0) return errno;
  if (pipe2(go_, O_CLOEXEC) != 0) return errno;
  if (caller_std_fds_ != 0) null_fd_ = open("/dev/null", O_RDWR | O_CLOEXEC);
  return 0;
}

namespace {

// A fork refused for want of a process slot or memory for a moment (EAGAIN) is tried
// again a few times, a little later each time, as shells do.
pid_t ForkRetrying() {
  constexpr int kTries = 5;
  for (int attempt = 1;; ++attempt) {
    const pid_t pid = fork();
    if (pid >= 0 || errno != EAGAIN || attempt == kTries) return pid;
    const timespec pause{0, 10'000'000L << attempt};  // 20, 40, 80, 160 ms
    nanosleep(&pause, nullptr);                       // a signal only cuts the pause short
  }
}

}  // namespace

pid_t ChildLaunch::Fork() {
  char* argv[3] = {const_cast<char*>(path_.c_str()),
                   tail_.empty() ? nullptr : const_cast<char*>(tail_.c_str()), nullptr};
  const pid_t door = getpid();
  // fork and exec, not posix_spawn: the child must ask to be killed with the door
  // (PR_SET_PDEATHSIG) and wait, before it execs, until its group has the terminal's
  // foreground, and posix_spawn can express neither.
  const pid_t pid = ForkRetrying();
  if (pid == 0) {
    close(report_[0]);
    close(go_[1]);
    StartChild(door, argv);
  }
  if (pid > 0) {
    CloseIfOpen(report_[1]);
    CloseIfOpen(go_[0]);
  }
  return pid < 0 ? -1 : pid;
}

void ChildLaunch::Release(pid_t pid, int terminal) {
  setpgid(pid, pid);
  GiveForeground(terminal, pid);
  ssize_t sent = write(go_[1], "g", 1);
  (void)sent;
  CloseIfOpen(go_[1]);
}

std::optional<int> ChildLaunch::ExecError() {
  int exec_error = 0;
  size_t got = 0;
  if (ReadAll(report_[0], &exec_error, sizeof exec_error, got) && got == sizeof exec_error) {
    return exec_error;
  }
  return std::nullopt;
}

void ChildLaunch::StartChild(pid_t door, char** argv) const {
  setpgid(0, 0);
  // Killed with the door, whatever kills the door.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != door) _exit(kExecFailedStatus);
  for (size_t i = 0; i < kExchangedSignals.size(); ++i) {
    sigaction(kExchangedSignals[i], &dispositions_[i], nullptr);
  }
  char byte;
  while (read(go_[0], &byte, 1) < 0 && errno == EINTR) {
  }
  sigprocmask(SIG_SETMASK, &mask_, nullptr);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if ((caller_std_fds_ & (1u << fd)) != 0 && null_fd_ >= 0) dup2(null_fd_, fd);
  }
  if (error_fd_ >= 0) dup2(error_fd_, STDERR_FILENO);
  execv(path_.c_str(), argv);
  int error = errno;
  ssize_t written = write(report_[1], &error, sizeof error);
  (void)written;
  _exit(kExecFailedStatus);
}

}  // namespace folio
