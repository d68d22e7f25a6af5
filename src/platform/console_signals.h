#ifndef FOLIO_PLATFORM_CONSOLE_SIGNALS_H_
#define FOLIO_PLATFORM_CONSOLE_SIGNALS_H_

#include <signal.h>

namespace folio {

/// Ctrl-Break by signal: while one of these lives, SIGINT (Ctrl-C with the terminal in
/// normal mode, or kill -INT) is caught and counted instead of ending the process.
class BreakSignal {
 public:
  BreakSignal();
  ~BreakSignal();
  BreakSignal(const BreakSignal&) = delete;
  BreakSignal& operator=(const BreakSignal&) = delete;
  /// True once when SIGINT arrived since the last call.
  bool Take();
  /// Whether Take() would be true, taking nothing.
  bool Waiting() const;

 private:
  struct sigaction previous_ {};
};

/// The host's request to end the program: while one of these lives, SIGTERM and SIGHUP are
/// caught and kept instead of ending the process, so that the program can end through its
/// normal path (exit hooks, terminal restored) at its next console operation. A signal that
/// was ignored when this was made stays ignored (a door started under nohup). A SIGHUP that
/// is the hang-up of a caller on the controlling terminal is the FOSSIL driver's, which
/// puts its own handler over this one while its port is open.
class TerminationSignal {
 public:
  TerminationSignal();
  ~TerminationSignal();
  TerminationSignal(const TerminationSignal&) = delete;
  TerminationSignal& operator=(const TerminationSignal&) = delete;
  /// The signal that arrived since the last call (the first of several), once; else 0.
  int Take();
  /// Whether Take() would give a signal, taking nothing.
  bool Waiting() const;

 private:
  struct sigaction previous_term_ {};
  struct sigaction previous_hup_ {};
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_CONSOLE_SIGNALS_H_
