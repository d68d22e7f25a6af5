#include "platform/program_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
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
      return kDosAccessDenied;
  }
}

struct HostProgramRunner::Signals {
  Dispositions startup{};
  sigset_t startup_mask{};
  Dispositions door{};  // the door's own, kept while a child runs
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
    exchanged_ = false;
    return;
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (size_t i = 0; i < kSignals.size(); ++i) {
    bool ignored = kSignals[i] == SIGINT || kSignals[i] == SIGQUIT;
    // The door keeps its own SIGTERM and SIGHUP: a request to end that comes while the
    // child runs is seen once the image is back, and the run then ends through its hooks.
    bool kept = kSignals[i] == SIGTERM || kSignals[i] == SIGHUP;
    const struct sigaction* during = kept ? nullptr : ignored ? &ignore : &signals_->startup[i];
    sigaction(kSignals[i], during, &signals_->door[i]);
  }
  exchanged_ = true;
}

int HostProgramRunner::Run(const std::string& path, const std::string& tail) {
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

  int report[2];  // the child's exec error, if any; closed by a successful exec
  if (pipe2(report, O_CLOEXEC) != 0) return DosExecError(errno);
  pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    return kDosNotEnoughMemory;
  }
  if (pid == 0) {
    close(report[0]);
    for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &child[i], nullptr);
    sigprocmask(SIG_SETMASK, &signals_->startup_mask, nullptr);
    execv(path.c_str(), argv);
    int error = errno;
    ssize_t written = write(report[1], &error, sizeof error);
    (void)written;
    _exit(kExecFailedStatus);
  }
  close(report[1]);
  int exec_error = 0;
  size_t got = 0;
  bool read_ok = ReadAll(report[0], &exec_error, sizeof exec_error, got);
  close(report[0]);
  int status = 0;
  bool reaped = WaitFor(pid, status) == pid;
  if (read_ok && got == sizeof exec_error) {
    last_status_.reset();
    return DosExecError(exec_error);
  }
  if (reaped) {
    last_status_ = status;
  } else {
    last_status_.reset();
  }
  return 0;
}

}  // namespace folio
