/*
 * A console without a screen: drawing only touches the idle gate, while keys come from a
 * descriptor and breaks from that descriptor or from signals. Key checks poll the key source first
 * and turn to the gate's idle poll only when no key is waiting.
 */
#include "platform/headless_console.h"

namespace folio {

HeadlessConsole::HeadlessConsole(IdleGate& gate, int key_fd)
    : gate_(gate), keys_(gate, key_fd, /*utf8=*/false) {
  gate_.SetBreakCheck([this] {
    return break_signal_.Waiting() || termination_signal_.Waiting() || keys_.BreakWaiting();
  });
  // Leaves out the keyboard's break, which the check above includes.
  gate_.SetSignalCheck([this] { return break_signal_.Waiting() || termination_signal_.Waiting(); });
}

// Both checks capture this object, so they must be cleared before it goes.
HeadlessConsole::~HeadlessConsole() {
  gate_.SetBreakCheck(nullptr);
  gate_.SetSignalCheck(nullptr);
}

void HeadlessConsole::InitialScreen(CellGrid& cells, int& cursor_x, int& cursor_y) {
  cells.fill(Cell{' ', 0x07});
  cursor_x = 1;
  cursor_y = 1;
}

void HeadlessConsole::Changed(const CellGrid&, int, int) { gate_.Touch(); }

bool HeadlessConsole::KeyPressed() {
  keys_.Poll(false);
  if (keys_.HasKey()) return true;
  bool waited = gate_.IdlePoll();
  keys_.Poll(waited);
  return keys_.HasKey();
}

uint8_t HeadlessConsole::ReadKey() {
  while (!KeyPressed()) {
  }
  return keys_.PopKey();
}

bool HeadlessConsole::KeyboardGone() {
  keys_.Poll(false);
  // Keys read before the end of input still count, so the keyboard is gone only once they are used
  // up.
  return keys_.at_end() && !keys_.HasKey();
}

void HeadlessConsole::DiscardKeys() { keys_.Discard(); }

void HeadlessConsole::Delay(int milliseconds) {
  gate_.RecordWait();
  SleepMs(milliseconds);
}

bool HeadlessConsole::TakeBreak() {
  // A signal is taken first; a keyboard break waiting beside it is left for the next call.
  if (break_signal_.Take()) return true;
  keys_.Poll(false);
  return keys_.TakeBreak();
}

}  // namespace folio
