#ifndef FOLIO_PLATFORM_PROGRAM_RUNNER_H_
#define FOLIO_PLATFORM_PROGRAM_RUNNER_H_

#include <memory>
#include <optional>
#include <string>

namespace folio {

/// DOS error codes of program execution.
inline constexpr int kDosFileNotFound = 2;
inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosTooManyOpenFiles = 4;
inline constexpr int kDosAccessDenied = 5;
inline constexpr int kDosNotEnoughMemory = 8;
inline constexpr int kDosBadEnvironment = 10;
inline constexpr int kDosBadFormat = 11;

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
  /// break at the terminal reaches only the child, and keeps its own SIGTERM and SIGHUP,
  /// so that a request to end is seen after the child has returned.
  virtual void ExchangeSignals() = 0;
};

/// Runs children with fork and exec. The child always starts with the signal dispositions
/// and mask in force when this object was made, so make it at program start.
class HostProgramRunner : public ProgramRunner {
 public:
  /// Records the dispositions of SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM,
  /// SIGUSR1, SIGUSR2, SIGTSTP, SIGTTIN, SIGTTOU and SIGWINCH and the signal mask.
  HostProgramRunner();
  ~HostProgramRunner() override;
  HostProgramRunner(const HostProgramRunner&) = delete;
  HostProgramRunner& operator=(const HostProgramRunner&) = delete;

  int Run(const std::string& path, const std::string& tail) override;
  void ExchangeSignals() override;

  /// The wait status of the last child that ran (for logs and tests; the door ignores it).
  std::optional<int> last_status() const { return last_status_; }

 private:
  struct Signals;

  std::unique_ptr<Signals> signals_;
  bool exchanged_ = false;
  std::optional<int> last_status_;
};

/// Maps an errno of fork or exec to a DOS error code of program execution.
int DosExecError(int errno_value);

}  // namespace folio

#endif  // FOLIO_PLATFORM_PROGRAM_RUNNER_H_
