#include "platform/processes/disposition_exchange.h"

namespace folio {

DispositionExchange::DispositionExchange() {
  for (size_t i = 0; i < kExchangedSignals.size(); ++i) {
    sigaction(kExchangedSignals[i], nullptr, &startup_[i]);
  }
  sigprocmask(SIG_SETMASK, nullptr, &startup_mask_);
}

void DispositionExchange::Exchange() {
  if (exchanged_) {
    for (size_t i = 0; i < kExchangedSignals.size(); ++i) {
      sigaction(kExchangedSignals[i], &door_[i], nullptr);
    }
    // A request to end that the run did not take is delivered to the door's own handler now.
    sigprocmask(SIG_SETMASK, &door_mask_, nullptr);
    exchanged_ = false;
    return;
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigemptyset(&held_);
  for (size_t i = 0; i < kExchangedSignals.size(); ++i) {
    const int sig = kExchangedSignals[i];
    bool ignored = sig == SIGINT || sig == SIGQUIT;
    // The door keeps its own SIGTERM and SIGHUP, held back so that the run can pass a
    // request to end on to the child; one the door ignores (nohup) stays ignored.
    bool kept = sig == SIGTERM || sig == SIGHUP;
    const struct sigaction* during = kept ? nullptr : ignored ? &ignore : &startup_[i];
    sigaction(sig, during, &door_[i]);
    if (kept && door_[i].sa_handler != SIG_IGN) sigaddset(&held_, sig);
  }
  sigprocmask(SIG_BLOCK, &held_, &door_mask_);
  exchanged_ = true;
}

Dispositions DispositionExchange::ChildDispositions() const {
  Dispositions child = startup_;
  for (struct sigaction& action : child) {
    if (action.sa_handler != SIG_IGN) {
      action.sa_handler = SIG_DFL;
      action.sa_flags &= ~SA_SIGINFO;
    }
  }
  return child;
}

}  // namespace folio
