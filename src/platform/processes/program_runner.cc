/*
 * Runs a child for the door and turns the outcome into a DOS error code, a kept wait status and a
 * possible request to end. Run takes the startup dispositions and mask from signals_, starts the
 * child through ChildLaunch, waits in WaitForChild and then takes the terminal back.
 * ExchangeSignals belongs before and after Run, since held() names signals to hold back only while
 * exchanged.
 */
#include "platform/processes/program_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/processes/child_launch.h"
#include "platform/processes/child_wait.h"
#include "platform/processes/disposition_exchange.h"
#include "platform/processes/foreground_terminal.h"

namespace folio {

// Errors not listed fall to access denied: EACCES, for a file without execute permission, gives 5.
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
      return kDosAccessDenied;
  }
}

HostProgramRunner::HostProgramRunner() : signals_(std::make_unique<DispositionExchange>()) {}

// Exchange toggles, so a call while not exchanged would take the door's own dispositions away
// instead of restoring them.
HostProgramRunner::~HostProgramRunner() {
  if (signals_->exchanged()) signals_->Exchange();
}

void HostProgramRunner::ExchangeSignals() { signals_->Exchange(); }

// Replaces the earlier set. {0, 2, 7} sets bits 0 and 2, so 5; descriptor 7 is passed over.
void HostProgramRunner::set_caller_descriptors(const std::vector<int>& fds) {
  caller_std_fds_ = 0;
  for (int fd : fds) {
    if (fd >= STDIN_FILENO && fd <= STDERR_FILENO) caller_std_fds_ |= 1u << fd;
  }
}

int HostProgramRunner::OpenErrorOutput() const {
  if (error_output_.empty()) return -1;
  // Non-blocking, so that a FIFO in the file's place is passed over instead of waited for.
  int fd = open(error_output_.c_str(),
                O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  struct stat st;
  // Never into a file that has other names too (a host file linked in its place).
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
    close(fd);
    return -1;
  }
  return fd;
}

std::optional<ChildEnd> HostProgramRunner::last_end() const {
  if (!last_status_) return std::nullopt;
  const int status = *last_status_;
  if (WIFEXITED(status)) return ChildEnd{true, WEXITSTATUS(status)};
  if (WIFSIGNALED(status)) return ChildEnd{false, WTERMSIG(status)};
  return std::nullopt;
}

int HostProgramRunner::Run(const std::string& path, const std::string& tail) {
  // Cleared before any return, so that a failed start does not report the request of an earlier
  // run.
  end_request_ = 0;
  if (path.empty()) return kDosFileNotFound;
  const int terminal = ForegroundTerminal();
  ChildLaunch launch(path, tail, signals_->ChildDispositions(), signals_->startup_mask(),
                     caller_std_fds_);
  if (int error = launch.OpenPipes(); error != 0) return DosExecError(error);
  launch.set_error_output(OpenErrorOutput());
  // Before the child exists, so that none of its signals is missed.
  WaitSignals wait_signals(signals_->held());
  const pid_t pid = launch.Fork();
  if (pid < 0) return kDosNotEnoughMemory;
  launch.Release(pid, terminal);
  const std::optional<int> exec_error = launch.ExecError();
  // Waits also when exec failed: the forked process exists all the same and has to be reaped.
  const int status =
      WaitForChild(pid, wait_signals, terminal, kChildGraceMs, end_request_, child_keys_);
  GiveForeground(terminal, getpgrp());
  if (exec_error) {
    last_status_.reset();
    return DosExecError(*exec_error);
  }
  // A negative status means the end could not be learnt; the program did run, so the result is
  // still 0.
  last_status_ = status >= 0 ? std::optional<int>(status) : std::nullopt;
  return 0;
}

}  // namespace folio
