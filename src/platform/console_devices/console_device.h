#ifndef FOLIO_PLATFORM_CONSOLE_DEVICES_CONSOLE_DEVICE_H_
#define FOLIO_PLATFORM_CONSOLE_DEVICES_CONSOLE_DEVICE_H_

#include <array>
#include <cstdint>

#include "base/screen_size.h"
#include "platform/processes/child_keys.h"

namespace folio {

/// One character cell of the PC text screen: a code page 437 byte and an attribute byte
/// (bits 0-3 foreground, 4-6 background, 7 blink).
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

/// Row-major, row 1 first: cell (x, y) is at index (y - 1) * 80 + (x - 1).
using CellGrid = std::array<Cell, kScreenColumns * kScreenRows>;

/// What the local console needs of the machine: somewhere to show the 80x25 cells, a
/// keyboard, a beeper, a millisecond delay, the Ctrl-Break signal and the host's request to
/// end. Implementations: the terminal backend, a headless one (stdout not a terminal) and a
/// fake for tests.
class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;

  /// The screen the program starts on and the cursor position (1-based). Called once.
  virtual void InitialScreen(CellGrid& cells, int& cursor_x, int& cursor_y) = 0;
  /// The cells or the cursor changed. Cheap: the device draws by difference when it
  /// chooses (batched), and always before a key test, a delay or the end of the program.
  /// The device may keep a reference to `cells` until the next Changed or Flush.
  virtual void Changed(const CellGrid& cells, int cursor_x, int cursor_y) = 0;
  /// Draws whatever is pending now and lets go of the cells last given to Changed.
  virtual void Flush() = 0;
  virtual void HideCursor() = 0;
  virtual void Beep() = 0;

  /// True while a key waits; consumes nothing. May block briefly when polled idly.
  virtual bool KeyPressed() = 0;
  /// Waits for a key and returns one byte; an extended key gives 0 and then its scan code.
  virtual uint8_t ReadKey() = 0;
  /// Discards every waiting key.
  virtual void DiscardKeys() = 0;
  virtual void Delay(int milliseconds) = 0;

  /// True once for each Ctrl-Break (SIGINT or a Ctrl-C key) that arrived since the last call.
  virtual bool TakeBreak() = 0;
  /// The number of the signal (SIGTERM, SIGHUP) by which the host asked the program to end,
  /// once, or 0 when none arrived since the last call. A device without such signals
  /// never has one.
  virtual int TakeTermination() { return 0; }
  /// What TakeEndRequest gives for a Ctrl-Break (no signal number is 0 or less).
  static constexpr int kCtrlBreak = -1;
  /// TakeTermination, then, when that gave no signal, TakeBreak: the signal, kCtrlBreak or
  /// 0. One call for the test that every text written makes; a device may answer it more
  /// cheaply than the two calls.
  virtual int TakeEndRequest() {
    const int sig = TakeTermination();
    if (sig != 0) return sig;
    return TakeBreak() ? kCtrlBreak : 0;
  }
  /// True when no key can ever come from this keyboard any more (a key source that has
  /// reached its end, or none at all) and none is waiting.
  virtual bool KeyboardGone() { return false; }
  /// False when the console is shown nowhere (headless): what ends a run is then written
  /// to the host's log, as nobody can read it on the screen.
  virtual bool Shown() const { return true; }
  /// Lends the terminal to a child program (true) and takes it back (false): while lent,
  /// the terminal has the modes it had before the program started, so that Ctrl-C reaches
  /// the child as its interrupt, as the system's own break handling would give it.
  virtual void LendTerminal(bool /*lent*/) {}
  /// Where the sysop's keys arrive while a child runs, when the child cannot read them
  /// itself (not a terminal that the child has in the foreground); null for none.
  virtual ChildKeys* KeysWhileLent() { return nullptr; }
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_CONSOLE_DEVICES_CONSOLE_DEVICE_H_
