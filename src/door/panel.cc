#include "door/panel.h"

#include <string>

namespace folio {

void DoorClearScreen(DoorKit& kit) {
  kit.DoorWriteLn("|W");
  kit.console().Clear();
  if (kit.CarrierPresent()) {
    for (char c : {'\x1B', '[', '2', 'J'}) kit.link().FossilPutChar(static_cast<uint8_t>(c));
  }
}

void ClearPanel(DoorKit& kit) {
  const std::string blank_row = "|W" + std::string(62, ' ');
  for (int row = 9; row <= 16; ++row) {
    kit.DoorGotoXY(8, row);
    kit.DoorWriteLn(blank_row);
  }
}

}  // namespace folio
