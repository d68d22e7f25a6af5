#ifndef FOLIO_TESTS_E2E_DOOR_PROCESS_H_
#define FOLIO_TESTS_E2E_DOOR_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "pump.h"
#include "screen.h"
#include "spawn_plan.h"
#include "terminal.h"

namespace folio::e2e {

/// Keys of the local keyboard and the caller's terminal, as the bytes a terminal sends.
enum class Key { kUp, kDown, kLeft, kRight, kEnter, kEscape, kF10, kCtrlC };
std::string KeyBytes(Key key);

struct LaunchOptions {
  std::string program;            ///< path of the executable
  std::vector<std::string> args;  ///< arguments after argv[0]
  /// NAME=VALUE entries. The program sees only these and PATH, HOME, TERM=xterm-256color
  /// and LANG=C.UTF-8 (which an entry of the same name replaces): nothing of the test's
  /// own environment leaks in.
  std::vector<std::string> env;
  std::string cwd;  ///< working directory; empty: the test's own
  /// A descriptor the program inherits as its descriptor 3 (a caller's line that the host
  /// hands over, FOSSIL_COMn=fd:3); -1: none.
  int line_fd = -1;
  /// Standard error appended to this file, as a host keeps its log; empty: the terminal.
  std::string error_file;
};

/// The environment a program started by the harness sees: PATH, HOME, TERM and LANG (as
/// LaunchOptions::env describes), the sanitizer settings of the test run, then `extra`.
std::vector<std::string> DoorEnvironment(const std::vector<std::string>& extra);

/// A program running on a pseudo-terminal (80x25) that the harness owns: its stdin,
/// stdout and stderr are the terminal, and what it writes there is rendered by an
/// independent terminal emulator (UTF-8, xterm sequences): the local console screen.
/// Output is read only while the harness pumps (Pump, WaitUntil, WaitForExit); a program
/// writing more than the terminal buffers waits meanwhile, as on a real terminal.
class DoorProcess : public PumpSource {
 public:
  /// Starts the program; throws std::runtime_error when it cannot be started (the
  /// reason from exec included).
  explicit DoorProcess(const LaunchOptions& options);
  /// Kills the program (SIGKILL) if it still runs.
  ~DoorProcess() override;
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  /// Types bytes on the local keyboard.
  void SendBytes(std::string_view bytes);
  void SendKey(Key key) { SendBytes(KeyBytes(key)); }
  /// Sends a signal to the program (SIGINT, SIGTERM, SIGHUP, ...).
  void Signal(int signal_number);
  /// SIGKILL and reap. Harmless when it has ended.
  void Kill();

  /// Pumps `also` (a caller, say) with this program until the program has ended and its
  /// last output is read. After `limit` the program is killed with SIGKILL, the status
  /// says `timed_out`, and a test failure is recorded.
  ExitStatus WaitForExit(std::chrono::milliseconds limit, std::vector<PumpSource*> also = {});

  bool Running() const { return !child_.ended(); }
  /// Stopped by a signal (SIGSTOP) and not yet continued, as the system reports it.
  bool Stopped() const;
  /// Valid once `Running()` is false.
  const ExitStatus& Status() const { return child_.status(); }
  pid_t Pid() const { return child_.pid(); }

  Screen LocalScreen() const { return terminal_.Snapshot(); }
  /// Every byte the program wrote to its terminal.
  const std::string& Output() const { return output_; }

  int PollFd() const override { return master_fd_; }
  void Pump() override;

 private:
  ChildProcess child_;
  int master_fd_ = -1;
  Terminal terminal_{Terminal::Input::kUtf8};
  std::string output_;
};

/// Result of `RunCommand`.
struct CommandResult {
  ExitStatus status;
  std::string out;  ///< standard output
  std::string err;  ///< standard error
};

/// Runs a program to its end (looked up in PATH when `argv[0]` has no slash), with no
/// terminal and the test's environment plus `extra_env`; output captured. Killed after
/// `limit` (the status then says `timed_out`). Throws when it cannot be started.
CommandResult RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                         const std::vector<std::string>& extra_env = {},
                         const std::string& cwd = "");

}  // namespace folio::e2e

#endif  // FOLIO_TESTS_E2E_DOOR_PROCESS_H_
