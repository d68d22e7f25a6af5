/*
 * Starts child processes through posix_spawn and follows each one until waitpid has collected its
 * end. A SpawnPlan gathers file actions and attributes, and Start turns them into a running child
 * and a bare pid. A ChildProcess built around that pid signals, kills and reaps it, and leaves the
 * pid alone once reaped, since the system may reuse the number.
 */
#include "spawn_plan.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace folio::e2e {
namespace {

// argv/envp arrays for the child.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  // The pointers lead into the strings themselves, so `strings` must outlive the result and stay
  // unchanged.
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ExitStatus ExitStatus::FromWait(int wait_status) {
  ExitStatus s;
  if (WIFEXITED(wait_status)) {
    s.exited = true;
    s.code = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    s.signal = WTERMSIG(wait_status);
  }
  return s;
}

std::string ExitStatus::ToString() const {
  std::string s =
      exited ? "exit code " + std::to_string(code) : "ended by signal " + std::to_string(signal);
  if (timed_out) s += " (killed after the time limit)";
  return s;
}

void ChildProcess::Reap(int options) {
  if (ended_ || pid_ <= 0) return;
  int wait_status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &wait_status, options);
  } while (r < 0 && errno == EINTR);
  // Under WNOHANG a running child gives 0; the state then stays as it was and a later call can
  // look again.
  if (r != pid_) return;
  status_ = ExitStatus::FromWait(wait_status);
  ended_ = true;
}

void ChildProcess::Signal(int signal_number) {
  // kill with pid -1 would reach every process the user may signal.
  if (!ended_ && pid_ > 0) kill(pid_, signal_number);
}

void ChildProcess::Kill() {
  if (ended_ || pid_ <= 0) return;
  kill(pid_, SIGKILL);
  Reap(0);
}

void ChildProcess::KillForTime() {
  Kill();
  // Set after Kill, because Reap replaces the whole status.
  status_.timed_out = true;
}

SpawnPlan::SpawnPlan(std::string cwd, short flags) : cwd_(std::move(cwd)) {
  posix_spawn_file_actions_init(&actions_);
  posix_spawnattr_init(&attributes_);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes_, &all);
  posix_spawnattr_setsigmask(&attributes_, &none);
  // Each set counts only with its flag. Ignored signals and the mask would otherwise pass through
  // exec.
  posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | flags);
}

SpawnPlan::~SpawnPlan() {
  posix_spawnattr_destroy(&attributes_);
  posix_spawn_file_actions_destroy(&actions_);
}

void SpawnPlan::Open(int fd, const char* path, int flags) {
  posix_spawn_file_actions_addopen(&actions_, fd, path, flags, 0600);
}

void SpawnPlan::Dup(int from, int to) { posix_spawn_file_actions_adddup2(&actions_, from, to); }

pid_t SpawnPlan::Start(std::vector<std::string> argv, std::vector<std::string> env,
                       bool search_path) {
  // Last, so that the descriptors' paths are taken as given.
  if (!cwd_.empty()) posix_spawn_file_actions_addchdir_np(&actions_, cwd_.c_str());
  std::vector<char*> argv_c = CStrings(argv);
  std::vector<char*> envp_c = CStrings(env);
  pid_t pid = -1;
  int error =
      search_path
          ? posix_spawnp(&pid, argv_c[0], &actions_, &attributes_, argv_c.data(), envp_c.data())
          : posix_spawn(&pid, argv_c[0], &actions_, &attributes_, argv_c.data(), envp_c.data());
  // posix_spawn returns the error number instead of setting errno.
  if (error != 0) {
    throw std::runtime_error("cannot start " + argv[0] + ": " + strerror(error));
  }
  return pid;
}

}  // namespace folio::e2e
