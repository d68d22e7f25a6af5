#ifndef FOLIO_PLATFORM_PROCESSES_DISPOSITION_EXCHANGE_H_
#define FOLIO_PLATFORM_PROCESSES_DISPOSITION_EXCHANGE_H_

#include <signal.h>

#include <array>

namespace folio {

/// The signals whose dispositions a child's run exchanges.
inline constexpr std::array<int, 12> kExchangedSignals = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,
                                                          SIGALRM, SIGTERM, SIGUSR1, SIGUSR2,
                                                          SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH};
using Dispositions = std::array<struct sigaction, kExchangedSignals.size()>;

/// The exchange of signal dispositions around a child's run: the dispositions and mask at
/// program start, which the child gets, and the door's own, kept while the child runs.
class DispositionExchange {
 public:
  /// Records the dispositions of kExchangedSignals and the signal mask in force now.
  DispositionExchange();

  /// Switches the door to the dispositions of a child's run, or back at the next call:
  /// during the run, those of program start, except that SIGINT and SIGQUIT are ignored
  /// and SIGTERM and SIGHUP keep the door's own handlers but are held back (`held`), so
  /// that the run can pass them on to the child.
  void Exchange();
  bool exchanged() const { return exchanged_; }

  /// The requests to end that are held back while exchanged (those the door does not
  /// ignore); nothing when not exchanged.
  const sigset_t* held() const { return exchanged_ ? &held_ : nullptr; }

  /// What the child starts with: the dispositions at program start, a handler of the door
  /// made the default (an ignored signal stays ignored, as exec keeps it), and the mask.
  Dispositions ChildDispositions() const;
  const sigset_t& startup_mask() const { return startup_mask_; }

 private:
  Dispositions startup_{};
  sigset_t startup_mask_{};
  Dispositions door_{};  // the door's own, kept while a child runs
  sigset_t door_mask_{};
  sigset_t held_{};
  bool exchanged_ = false;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_PROCESSES_DISPOSITION_EXCHANGE_H_
