#ifndef FOLIO_PLATFORM_PROCESSES_CHILD_LAUNCH_H_
#define FOLIO_PLATFORM_PROCESSES_CHILD_LAUNCH_H_

#include <signal.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/processes/disposition_exchange.h"

namespace folio {

/// The start of one child by fork and exec. Everything the child needs is made ready
/// before the fork, so that between fork and exec it makes only async-signal-safe calls.
/// The child puts itself in a process group of its own, is killed with the door, takes
/// the dispositions and mask it is given, and waits to exec until the door has handed
/// its group the terminal's foreground. Every descriptor is closed with this object.
class ChildLaunch {
 public:
  /// Runs `path` with `tail` as its one argument (none when empty); both outlive this.
  /// `caller_std_fds`: bit n set when the door's descriptor n is the caller's line, which
  /// the child gets the null device in place of.
  ChildLaunch(const std::string& path, const std::string& tail, const Dispositions& dispositions,
              const sigset_t& mask, unsigned caller_std_fds);
  ~ChildLaunch();
  ChildLaunch(const ChildLaunch&) = delete;
  ChildLaunch& operator=(const ChildLaunch&) = delete;

  /// Makes the pipes between door and child (and opens the null device when needed): 0,
  /// or the errno of the failure.
  int OpenPipes();
  /// The child's standard error (taken, closed with this), or -1: the door's own.
  void set_error_output(int fd) { error_fd_ = fd; }

  /// Forks the child, which then waits for Release: its pid, or -1 when there is none.
  pid_t Fork();
  /// Puts the child `pid` in its own process group, hands that group the foreground of
  /// `terminal` (-1: none) and lets the child exec.
  void Release(pid_t pid, int terminal);
  /// Waits until the child has exec'd or failed to: the errno of a failed exec, or nothing.
  std::optional<int> ExecError();

 private:
  [[noreturn]] void StartChild(pid_t door, char** argv) const;

  const std::string& path_;
  const std::string& tail_;
  Dispositions dispositions_;
  sigset_t mask_;
  unsigned caller_std_fds_;
  int report_[2] = {-1, -1};  // the child's exec error, if any; closed by a successful exec
  int go_[2] = {-1, -1};      // written once the child's group has the terminal
  int error_fd_ = -1;
  int null_fd_ = -1;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_PROCESSES_CHILD_LAUNCH_H_
