#ifndef FOLIO_PLATFORM_CONSOLE_DEVICES_CONSOLE_SIGNALS_H_
#define FOLIO_PLATFORM_CONSOLE_DEVICES_CONSOLE_SIGNALS_H_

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
  /// True once when SIGINT arrived since the last call. Inline, as every console
  /// operation asks it.
  bool Take() {
    if (arrivals_ == 0) return false;
    arrivals_ = arrivals_ - 1;
    return true;
  }
  /// Whether Take() would be true, taking nothing.
  bool Waiting() const { return arrivals_ != 0; }

 private:
  volatile sig_atomic_t& arrivals_;  // the handler's count of arrivals not yet taken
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
  /// Inline, as every console operation asks it.
  int Take() {
    const int sig = signal_;
    if (sig != 0) signal_ = 0;
    return sig;
  }
  /// Whether Take() would give a signal, taking nothing.
  bool Waiting() const { return signal_ != 0; }

 private:
  volatile sig_atomic_t& signal_;  // the first signal not yet taken, as the handler keeps it
  struct sigaction previous_term_ {};
  struct sigaction previous_hup_ {};
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_CONSOLE_DEVICES_CONSOLE_SIGNALS_H_
