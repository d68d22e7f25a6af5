#ifndef FOLIO_TESTS_E2E_SPAWN_PLAN_H_
#define FOLIO_TESTS_E2E_SPAWN_PLAN_H_

#include <spawn.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace folio::e2e {

/// How a process ended.
struct ExitStatus {
  bool exited = false;     ///< ended by itself; `code` holds its exit code
  int code = -1;           ///< exit code, or -1 when it did not exit by itself
  int signal = 0;          ///< the signal that ended it, or 0
  bool timed_out = false;  ///< the harness killed it (SIGKILL) after the time limit
  /// The end that waitpid reported as `wait_status`.
  static ExitStatus FromWait(int wait_status);
  std::string ToString() const;
};

/// A child the harness started, and its end once reaped.
class ChildProcess {
 public:
  ChildProcess() = default;
  explicit ChildProcess(pid_t pid) : pid_(pid) {}

  pid_t pid() const { return pid_; }
  bool ended() const { return ended_; }
  /// Valid once ended.
  const ExitStatus& status() const { return status_; }

  /// Collects the end if it has come (waitpid with `options`: WNOHANG only looks).
  void Reap(int options);
  /// Sends `signal_number` while the child runs.
  void Signal(int signal_number);
  /// Kills the child (SIGKILL) while it runs and reaps it.
  void Kill();
  /// Kills the child if it still runs, and marks its end as the harness's doing after the
  /// time limit.
  void KillForTime();

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  ExitStatus status_;
};

/// How the harness starts a child: default signal handling and nothing blocked (whatever
/// the test runner set), in a working directory of its own, with the descriptors the file
/// actions give it.
class SpawnPlan {
 public:
  /// `cwd` empty: the test's own; `flags` adds attributes such as POSIX_SPAWN_SETSID.
  explicit SpawnPlan(std::string cwd, short flags = 0);
  ~SpawnPlan();
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;

  /// Opens `path` as descriptor `fd` of the child (created with mode 0600 under O_CREAT).
  void Open(int fd, const char* path, int flags);
  /// Places the parent's `from` at `to` in the child, inherited across exec.
  void Dup(int from, int to);

  /// Starts `argv[0]` (looked up in PATH when `search_path`) with `env` (NAME=VALUE) as its
  /// whole environment; throws with the reason.
  pid_t Start(std::vector<std::string> argv, std::vector<std::string> env, bool search_path);

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  std::string cwd_;
};

}  // namespace folio::e2e

#endif  // FOLIO_TESTS_E2E_SPAWN_PLAN_H_
