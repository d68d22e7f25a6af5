/*
 * Wipes the screen or the panel, sending white before the blanks so that cleared cells take
 * attribute 0x0F instead of the colour last used.
 */
#include "door/panel.h"

#include <string>

namespace folio {

void DoorClearScreen(DoorKit& kit) {
  kit.output().DoorWriteLn("|W");
  kit.console().Clear();
  if (kit.carrier().Present()) {
    for (char c : {'\x1B', '[', '2', 'J'}) kit.link().FossilPutChar(static_cast<uint8_t>(c));
  }
}

void ClearPanel(DoorOutput& output) {
  const std::string blank_row = "|W" + std::string(62, ' ');
  for (int row = 9; row <= 16; ++row) {
    output.DoorGotoXY(8, row);
    output.DoorWriteLn(blank_row);
  }
}

}  // namespace folio
