#include "platform/console_devices/console_signals.h"

namespace folio {

namespace {

// SIGINT arrivals not yet taken. The one flag a signal handler sets.
volatile sig_atomic_t g_break_signals = 0;

void OnBreakSignal(int) { g_break_signals = g_break_signals + 1; }

// The number of the first termination signal not yet taken; 0 when none.
volatile sig_atomic_t g_termination_signal = 0;

void OnTerminationSignal(int sig) {
  if (g_termination_signal == 0) g_termination_signal = sig;
}

}  // namespace

BreakSignal::BreakSignal() : arrivals_(g_break_signals) {
  struct sigaction action {};
  action.sa_handler = OnBreakSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: an idle wait ends at once
  sigaction(SIGINT, &action, &previous_);
  g_break_signals = 0;
}

BreakSignal::~BreakSignal() { sigaction(SIGINT, &previous_, nullptr); }

namespace {

// Catches `sig` unless it was ignored; `previous` receives the disposition to restore.
void CatchTermination(int sig, struct sigaction& previous) {
  sigaction(sig, nullptr, &previous);
  if (previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: an idle wait ends at once
  sigaction(sig, &action, nullptr);
}

}  // namespace

TerminationSignal::TerminationSignal() : signal_(g_termination_signal) {
  g_termination_signal = 0;
  CatchTermination(SIGTERM, previous_term_);
  CatchTermination(SIGHUP, previous_hup_);
}

TerminationSignal::~TerminationSignal() {
  sigaction(SIGTERM, &previous_term_, nullptr);
  sigaction(SIGHUP, &previous_hup_, nullptr);
}

}  // namespace folio
