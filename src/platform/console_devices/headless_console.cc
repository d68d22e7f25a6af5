/*
 * Serves a console without a screen: screen changes only touch the idle gate, which the keyboard
 * shares, and keys come from that keyboard.
 */
#include "platform/console_devices/headless_console.h"

namespace folio {

HeadlessConsole::HeadlessConsole(IdleGate& gate, int key_fd)
    : gate_(gate), keyboard_(gate, key_fd, /*utf8=*/false) {}

void HeadlessConsole::InitialScreen(CellGrid& cells, int& cursor_x, int& cursor_y) {
  cells.fill(Cell{' ', 0x07});
  cursor_x = 1;
  cursor_y = 1;
}

void HeadlessConsole::Changed(const CellGrid&, int, int) { gate_.Touch(); }

uint8_t HeadlessConsole::ReadKey() {
  // PopKey must not run before KeyPressed has reported a key.
  while (!KeyPressed()) {
  }
  return keyboard_.PopKey();
}

void HeadlessConsole::Delay(int milliseconds) {
  gate_.RecordWait();
  SleepMs(milliseconds);
}

}  // namespace folio
