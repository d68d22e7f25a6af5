#ifndef FOLIO_PLATFORM_CONSOLE_DEVICES_HEADLESS_CONSOLE_H_
#define FOLIO_PLATFORM_CONSOLE_DEVICES_HEADLESS_CONSOLE_H_

#include <cstdint>

#include "platform/console_devices/console_device.h"
#include "platform/console_devices/console_keyboard.h"
#include "platform/console_devices/terminal_console.h"
#include "platform/runtime/idle_gate.h"

namespace folio {

/// The local console with no screen (standard output is not a terminal): nothing is drawn,
/// the cells live on in the console's own model, delays still take their real time,
/// SIGINT is Ctrl-Break, and SIGTERM and SIGHUP are the host's request to end. Keys come
/// from a pipe or file in place of the keyboard, decoded as terminal keys (03h is
/// Ctrl-Break); after its end, or with no key source at all, no key ever comes and a wait
/// for one sleeps on the idle gate, so that the caller's side can still be polled in
/// between.
class HeadlessConsole : public ConsoleDevice {
 public:
  /// `key_fd` < 0: no keys at all.
  HeadlessConsole(IdleGate& gate, int key_fd);
  HeadlessConsole(const HeadlessConsole&) = delete;
  HeadlessConsole& operator=(const HeadlessConsole&) = delete;

  void InitialScreen(CellGrid& cells, int& cursor_x, int& cursor_y) override;
  void Changed(const CellGrid& cells, int cursor_x, int cursor_y) override;
  void Flush() override {}
  void HideCursor() override {}
  void Beep() override {}
  bool KeyPressed() override { return keyboard_.KeyPressed(); }
  uint8_t ReadKey() override;
  void DiscardKeys() override { keyboard_.Discard(); }
  void Delay(int milliseconds) override;
  bool TakeBreak() override { return keyboard_.TakeBreak(); }
  int TakeTermination() override { return keyboard_.TakeTermination(); }
  int TakeEndRequest() override { return keyboard_.TakeEndRequest(); }
  bool KeyboardGone() override { return keyboard_.Gone(); }
  bool Shown() const override { return false; }

 private:
  IdleGate& gate_;
  ConsoleKeyboard keyboard_;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_CONSOLE_DEVICES_HEADLESS_CONSOLE_H_
