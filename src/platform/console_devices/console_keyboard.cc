/*
 * Combines the key source with the break and termination signals, and lets the idle gate ask about
 * them through two callbacks.
 */
#include "platform/console_devices/console_keyboard.h"

namespace folio {

ConsoleKeyboard::ConsoleKeyboard(IdleGate& gate, int key_fd, bool utf8)
    : gate_(gate), keys_(gate, key_fd, utf8) {
  gate_.SetBreakCheck([this] {
    return break_signal_.Waiting() || termination_signal_.Waiting() || keys_.BreakWaiting();
  });
  gate_.SetSignalCheck([this] { return SignalWaiting(); });
}

ConsoleKeyboard::~ConsoleKeyboard() {
  // The callbacks capture `this`, so the gate must not keep them past this object.
  gate_.SetBreakCheck(nullptr);
  gate_.SetSignalCheck(nullptr);
}

bool ConsoleKeyboard::KeyPressed() {
  keys_.Poll(false);
  if (keys_.HasKey()) return true;
  bool waited = gate_.IdlePoll();  // a console draws what is pending before it sleeps
  // Picks up a key that came during the idle poll.
  keys_.Poll(waited);
  return keys_.HasKey();
}

bool ConsoleKeyboard::Gone() {
  keys_.Poll(false);
  return keys_.at_end() && !keys_.HasKey();
}

}  // namespace folio
