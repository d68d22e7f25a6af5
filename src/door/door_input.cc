#include "door/door_input.h"

namespace folio {
namespace {

uint8_t MapLocalKey(uint8_t key) { return key == 'D' ? DoorInput::kLocalCapitalD : key; }

uint8_t MapCallerKey(uint8_t key) {
  switch (key) {
    case 'A':
      return 'H';
    case 'B':
      return 'P';
    case 'C':
      return 'M';
    case 'D':
      return 'K';
    case 0xFE:
      return 0;
    default:
      return key;
  }
}

}  // namespace

bool DoorInput::KeyWaiting() {
  console_.SetForeground(15);
  console_.SetBackground(0);
  if (console_.KeyPressed()) return true;
  if (carrier_.Present()) return !link_.FossilInputEmpty();
  return false;
}

uint8_t DoorInput::FetchKey() {
  if (console_.KeyPressed()) return MapLocalKey(console_.ReadKey());
  return MapCallerKey(link_.FossilGetChar());
}

uint8_t DoorInput::DoorReadKey() {
  while (!KeyWaiting()) {
    carrier_.Present();
    // With no caller and a local keyboard that can give no more keys, the wait could
    // never end: take what the prompt offers first, as Enter would.
    if (!link_.is_open() && console_.KeyboardGone()) return '\r';
  }
  return FetchKey();
}

}  // namespace folio
