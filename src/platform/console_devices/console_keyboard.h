#ifndef FOLIO_PLATFORM_CONSOLE_DEVICES_CONSOLE_KEYBOARD_H_
#define FOLIO_PLATFORM_CONSOLE_DEVICES_CONSOLE_KEYBOARD_H_

#include <cstdint>

#include "platform/console_devices/console_device.h"
#include "platform/console_devices/console_signals.h"
#include "platform/console_devices/key_reader.h"
#include "platform/runtime/idle_gate.h"

namespace folio {

/// The keyboard half of a console on one key descriptor: its keys, Ctrl-Break (03h or
/// SIGINT) and the host's request to end (SIGTERM, SIGHUP). While it lives it tells the
/// gate when a break or a signal waits, so that idle waits end for them.
class ConsoleKeyboard {
 public:
  /// `key_fd` < 0: no keys at all. `utf8`: the descriptor sends UTF-8, not code page 437.
  ConsoleKeyboard(IdleGate& gate, int key_fd, bool utf8);
  ~ConsoleKeyboard();
  ConsoleKeyboard(const ConsoleKeyboard&) = delete;
  ConsoleKeyboard& operator=(const ConsoleKeyboard&) = delete;

  /// Whether a key waits; when none does, one idle poll of the gate (which may sleep).
  bool KeyPressed();
  /// The oldest waiting key; KeyPressed() must have been true.
  uint8_t PopKey() { return keys_.PopKey(); }
  /// True once the key source has ended and no key waits.
  bool Gone();
  void Discard() { keys_.Discard(); }
  /// Inline: every console operation asks it, and it nearly always finds nothing.
  bool TakeBreak() {
    if (break_signal_.Take()) return true;
    keys_.Poll(false);
    return keys_.TakeBreak();
  }
  int TakeTermination() { return termination_signal_.Take(); }
  /// As ConsoleDevice::TakeEndRequest: the signal, else ConsoleDevice::kCtrlBreak, else 0.
  int TakeEndRequest() {
    const int sig = TakeTermination();
    if (sig != 0) return sig;
    return TakeBreak() ? ConsoleDevice::kCtrlBreak : 0;
  }
  /// Whether a Ctrl-Break signal or a request to end waits, taking nothing.
  bool SignalWaiting() const { return break_signal_.Waiting() || termination_signal_.Waiting(); }

 private:
  IdleGate& gate_;
  KeyReader keys_;
  BreakSignal break_signal_;
  TerminationSignal termination_signal_;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_CONSOLE_DEVICES_CONSOLE_KEYBOARD_H_
