#include "platform/processes/child_wait.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "platform/processes/foreground_terminal.h"

namespace folio {
namespace {

constexpr timespec kNoWait = {0, 0};

pid_t WaitFor(pid_t pid, int& status) {
  pid_t done;
  do {
    done = waitpid(pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  return done;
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

// The signal read from `fd`, or 0.
int ReadSignal(int fd) {
  signalfd_siginfo info{};
  bool got = read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info);
  return got ? static_cast<int>(info.ssi_signo) : 0;
}

}  // namespace

WaitSignals::WaitSignals(const sigset_t* held) {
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

WaitSignals::~WaitSignals() {
  if (fd_ >= 0) close(fd_);
  // A SIGCHLD of the child's that the wait did not take is of no use to anyone.
  sigtimedwait(&chld_, nullptr, &kNoWait);
  sigprocmask(SIG_SETMASK, &before_, nullptr);
}

int WaitForChild(pid_t pid, const WaitSignals& signals, int terminal, int grace_ms,
                 int& end_request, ChildKeys* keys) {
  int pidfd = OpenPidfd(pid);
  int64_t kill_at = -1;  // when the grace of a child asked to end runs out
  for (;;) {
    const int keys_fd = keys != nullptr ? keys->KeysFd() : -1;
    pollfd fds[3] = {{pidfd, POLLIN, 0}, {signals.fd(), POLLIN, 0}, {keys_fd, POLLIN, 0}};
    int timeout = -1;
    if (kill_at >= 0) timeout = static_cast<int>(std::max<int64_t>(0, kill_at - NowMs()));
    int ready = poll(fds, 3, timeout);
    if (ready < 0 && errno != EINTR) break;
    bool ended = pidfd >= 0 ? (fds[0].revents & POLLIN) != 0 : Ended(pid);
    if (ended) break;
    const int sig = (fds[1].revents & POLLIN) ? ReadSignal(signals.fd()) : 0;
    if (sig == SIGCHLD) {
      FollowStop(pid, terminal);
    } else if (sig != 0 && end_request == 0) {
      end_request = sig;
      SignalChild(pid, end_request);
      kill_at = NowMs() + grace_ms;
    }
    if (fds[2].revents != 0 && keys->TakeChildInterrupt() && end_request == 0) {
      SignalChild(pid, SIGINT);
    }
    if (kill_at >= 0 && NowMs() >= kill_at) {
      SignalChild(pid, SIGKILL);
      kill_at = -1;
    }
  }
  // Whatever the child started goes with it when the run is being ended; the child is
  // not reaped yet, so its group's number still names no one else.
  if (end_request != 0) SignalChild(pid, SIGKILL);
  if (pidfd >= 0) close(pidfd);
  int status = 0;
  if (WaitFor(pid, status) != pid) return -1;
  return status;
}

}  // namespace folio
