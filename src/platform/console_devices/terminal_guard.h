#ifndef FOLIO_PLATFORM_CONSOLE_DEVICES_TERMINAL_GUARD_H_
#define FOLIO_PLATFORM_CONSOLE_DEVICES_TERMINAL_GUARD_H_

#include <termios.h>

#include <string>

namespace folio {

/// Gives the sysop's terminal back however a signal takes the process: every signal whose
/// default ends the process (SIGQUIT, SIGSEGV, SIGABRT, SIGUSR1, SIGALRM, SIGXCPU, SIGPIPE,
/// the real-time signals, ...) first restores the terminal's modes, writes kScreenEnd and
/// removes the console's socket, then takes its usual effect: the disposition the process
/// had before is put back and the signal raised again, so the exit status is the one the
/// signal gives. A stop signal (SIGTSTP, SIGTTIN, SIGTTOU) restores the terminal the same
/// way before the process stops; once continued (SIGCONT, also after SIGSTOP) the console
/// sets the terminal up again and repaints it (TakeContinued).
///
/// SIGINT, SIGTERM and SIGHUP are not guarded here: they are the console's Ctrl-Break and
/// the host's request to end, which end the program through its normal path. A signal
/// that was ignored when the guard was made stays ignored. Only one guard may exist at a
/// time; the handlers are in place from construction to destruction.
class TerminalGuard {
 public:
  TerminalGuard();
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

  /// The terminal to give back: modes `saved` are put back on `in_fd` while the terminal is
  /// in the program's `raw` modes, and kScreenEnd is written to `out_fd`. `raw_set` tells
  /// whether `raw` is in force now.
  void SetTerminal(int in_fd, int out_fd, bool raw_set, const termios& saved, const termios& raw);
  /// The terminal is lent to a child (modes `saved`) or taken back (modes `raw`).
  void Lend(bool lent);
  /// A socket to remove when a signal ends the process; empty: none.
  void SetSocketPath(const std::string& path);
  /// Gives the terminal back now, as a signal would (the console's normal end).
  void Restore();

  /// True once after the process was continued from a stop, when the terminal (if any)
  /// is in the foreground again and has been put back in the raw modes: the caller then
  /// repaints. While the process is in the background the answer stays false.
  bool TakeContinued();
  /// Whether TakeContinued would be true, taking nothing: an idle wait must not sleep then.
  bool ContinuedWaiting() const;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_CONSOLE_DEVICES_TERMINAL_GUARD_H_
