#ifndef FOLIO_DOOR_PANEL_H_
#define FOLIO_DOOR_PANEL_H_

#include "door/door_kit.h"

namespace folio {

/// Clears both screens: white and a new line on both sides, the local clear, then ESC [2J
/// to the caller byte by byte while the carrier is up.
void DoorClearScreen(DoorKit& kit);

/// Blanks columns 8 to 69 of rows 9 to 16 in white on both sides.
void ClearPanel(DoorOutput& output);

}  // namespace folio

#endif  // FOLIO_DOOR_PANEL_H_
