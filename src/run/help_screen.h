#ifndef FOLIO_RUN_HELP_SCREEN_H_
#define FOLIO_RUN_HELP_SCREEN_H_

#include "door/door_kit.h"

namespace folio {

/// The animated help screen, drawn on the local console only (the link is not open yet);
/// ends the program with exit code 0 without waiting for a key.
[[noreturn]] void ShowHelpScreen(DoorKit& kit);

}  // namespace folio

#endif  // FOLIO_RUN_HELP_SCREEN_H_
