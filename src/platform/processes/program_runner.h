#ifndef FOLIO_PLATFORM_PROCESSES_PROGRAM_RUNNER_H_
#define FOLIO_PLATFORM_PROCESSES_PROGRAM_RUNNER_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/processes/child_keys.h"

namespace folio {

class DispositionExchange;

/// DOS error codes of program execution.
inline constexpr int kDosFileNotFound = 2;
inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosTooManyOpenFiles = 4;
inline constexpr int kDosAccessDenied = 5;
inline constexpr int kDosNotEnoughMemory = 8;
inline constexpr int kDosBadEnvironment = 10;
inline constexpr int kDosBadFormat = 11;

/// How a child that ran ended: with an exit status of its own, or ended by a signal.
struct ChildEnd {
  bool exited = true;  // false: ended by a signal
  int code = 0;        // the exit status, or the signal
  bool operator==(const ChildEnd&) const = default;
};

/// Program execution: runs a child and waits for it, nothing of the door running meanwhile.
class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;

  /// Runs the program at host path `path` (used as given, no search) with the command
  /// tail `tail` handed over as one argument (none when the tail is empty), in the door's
  /// environment and directory, and waits for it to end. 0 when the program ran (whatever
  /// its own exit status), else the DOS error code: 2 not found (also for an empty path,
  /// which runs nothing), 3 path not found, 5 access denied, 8 not enough memory, ...
  virtual int Run(const std::string& path, const std::string& tail) = 0;

  /// Switches between the door's own signal dispositions and those of a child's run, and
  /// back at the next call. During a run the door has the dispositions in force at
  /// program start, except that it ignores SIGINT and SIGQUIT (as system(3) does), so a
  /// break at the terminal reaches only the child, and holds SIGTERM and SIGHUP back for
  /// Run, which passes them on to the child (see end_request); one that arrives outside
  /// Run is the door's own again when the dispositions are switched back.
  virtual void ExchangeSignals() = 0;

  /// The signal (SIGTERM or SIGHUP) by which the host asked the program to end while the
  /// last child ran, or 0. Run has passed it on to the child and waited for the child's
  /// end: the child is gone; the program is to end now, with 128 + the signal.
  virtual int end_request() const { return 0; }

  /// How the child of the last Run that gave 0 ended; nullopt before any such run, or when
  /// its end could not be learnt.
  virtual std::optional<ChildEnd> last_end() const = 0;
};

/// Runs children with fork and exec. The child always starts with the signal dispositions
/// and mask in force when this object was made, so make it at program start.
///
/// The child runs in a process group of its own, which is the terminal's foreground group
/// while it runs when the door was in the foreground of its controlling terminal: Ctrl-C
/// at the terminal interrupts the child and whatever it started, never the door. The wait
/// for the child sleeps until the child ends or a signal comes. A request to end
/// (SIGTERM, SIGHUP, with the signals exchanged) is passed on to the child's group, which
/// gets kChildGraceMs to end before it is killed (SIGKILL); the child is killed as well
/// if the door itself is killed. No child outlives the door. When Ctrl-Z stops the child,
/// the door stops too, and continuing the door continues the child.
class HostProgramRunner : public ProgramRunner {
 public:
  /// How long a child may take to end after the host's request to end was passed on.
  static constexpr int kChildGraceMs = 2000;

  /// Records the dispositions of SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM,
  /// SIGUSR1, SIGUSR2, SIGTSTP, SIGTTIN, SIGTTOU and SIGWINCH and the signal mask.
  HostProgramRunner();
  ~HostProgramRunner() override;
  HostProgramRunner(const HostProgramRunner&) = delete;
  HostProgramRunner& operator=(const HostProgramRunner&) = delete;

  int Run(const std::string& path, const std::string& tail) override;
  void ExchangeSignals() override;
  int end_request() const override { return end_request_; }
  std::optional<ChildEnd> last_end() const override;

  /// Where the children's standard error goes: appended to `host_path` (created when
  /// missing, never through a symbolic link), so that their messages do not land on the
  /// door's picture. Empty, or a file that cannot be opened: the door's own standard error.
  void set_error_output(std::string host_path) { error_output_ = std::move(host_path); }

  /// The door's standard descriptors (0 to 2) that are the caller's line: a child gets the
  /// null device in their place, so that it neither reads the caller's keys, nor writes to
  /// the caller, nor keeps the connection up.
  void set_caller_descriptors(const std::vector<int>& fds);

  /// Where the sysop's keys arrive while a child runs, when the terminal is not where
  /// they come from (the sysop's view): a Ctrl-C among them interrupts the child. Null:
  /// only the terminal's.
  void set_child_keys(ChildKeys* keys) { child_keys_ = keys; }

  /// The wait status of the last child that ran (for logs and tests; the door ignores it).
  std::optional<int> last_status() const { return last_status_; }

 private:
  int OpenErrorOutput() const;

  std::unique_ptr<DispositionExchange> signals_;
  std::optional<int> last_status_;
  int end_request_ = 0;
  std::string error_output_;
  unsigned caller_std_fds_ = 0;  // bit n: descriptor n is the caller's
  ChildKeys* child_keys_ = nullptr;
};

/// Maps an errno of fork or exec to a DOS error code of program execution.
int DosExecError(int errno_value);

}  // namespace folio

#endif  // FOLIO_PLATFORM_PROCESSES_PROGRAM_RUNNER_H_
