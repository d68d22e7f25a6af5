#ifndef FOLIO_PLATFORM_CONSOLE_DEVICES_TERMINAL_CONSOLE_H_
#define FOLIO_PLATFORM_CONSOLE_DEVICES_TERMINAL_CONSOLE_H_

#include <termios.h>

#include <cstdint>
#include <string_view>

#include "base/cp437.h"
#include "platform/console_devices/console_device.h"
#include "platform/console_devices/console_keyboard.h"
#include "platform/console_devices/console_signals.h"
#include "platform/console_devices/console_time.h"
#include "platform/console_devices/frame_pacer.h"
#include "platform/console_devices/frame_renderer.h"
#include "platform/console_devices/key_reader.h"
#include "platform/console_devices/terminal_guard.h"
#include "platform/runtime/idle_gate.h"

namespace folio {

/// The local console on the controlling terminal. The terminal's input is put in raw mode
/// (no echo, no line editing, Ctrl-C as the byte 03h); the picture is drawn on the normal
/// screen, not the alternate one, by difference against the last frame drawn, in one write
/// per frame, with autowrap off so that the bottom-right cell never scrolls. Frames go out
/// at least every kFrameIntervalMs while output flows, when a key test finds the program
/// idle (waiting for a key), before a delay, at Flush and at the end.
///
/// The real terminal's cells cannot be read back, so the console starts from a blank
/// light-grey-on-black screen with the cursor at (1,1), and the terminal is cleared to
/// exactly that at start. At the end (destructor, or any signal whose default ends the
/// process: TerminalGuard) the terminal's modes are restored and the cursor shown again at
/// its place in the picture; the picture stays, nothing is scrolled or erased. A stop
/// (Ctrl-Z, SIGTSTP) gives the terminal back the same way; once continued, the console sets
/// it up again and repaints the whole picture. SIGTERM and SIGHUP are not fatal here: they
/// are kept (TerminationSignal) and given to the console by TakeTermination. Only one may
/// exist at a time.
class TerminalConsole : public ConsoleDevice, private IdleGate::WaitListener {
 public:
  static constexpr int kFrameIntervalMs = FramePacer::kFrameIntervalMs;

  /// Keys come from `in_fd` (raw mode when it is a terminal), the picture goes to `out_fd`.
  /// Watches `in_fd` on the gate.
  TerminalConsole(IdleGate& gate, int in_fd, int out_fd);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void InitialScreen(CellGrid& cells, int& cursor_x, int& cursor_y) override;
  void Changed(const CellGrid& cells, int cursor_x, int cursor_y) override;
  void Flush() override;
  void HideCursor() override;
  void Beep() override;
  bool KeyPressed() override;
  uint8_t ReadKey() override;
  void DiscardKeys() override { keyboard_.Discard(); }
  void Delay(int milliseconds) override;
  bool TakeBreak() override { return keyboard_.TakeBreak(); }
  int TakeTermination() override { return keyboard_.TakeTermination(); }
  int TakeEndRequest() override { return keyboard_.TakeEndRequest(); }
  /// True once the key source has ended (keys redirected from a file or pipe that is used
  /// up, or a terminal that has gone) and no key waits.
  bool KeyboardGone() override { return keyboard_.Gone(); }
  void LendTerminal(bool lent) override;

 private:
  /// The pending frame goes out before the program sleeps in an idle wait.
  void BeforeWait() override { Flush(); }
  void WriteAll(std::string_view bytes);
  /// After a stop and continue: the terminal set up again and the picture redrawn whole.
  void ResumeIfContinued();

  IdleGate& gate_;
  int in_fd_;
  int out_fd_;
  TerminalGuard guard_;
  ConsoleKeyboard keyboard_;
  FramePacer pacer_;
  TerminalFrame last_;   // what the terminal shows
  bool broken_ = false;  // the terminal went away; drawing stops
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_CONSOLE_DEVICES_TERMINAL_CONSOLE_H_
