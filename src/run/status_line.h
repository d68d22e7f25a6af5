#ifndef FOLIO_RUN_STATUS_LINE_H_
#define FOLIO_RUN_STATUS_LINE_H_

#include <string>

#include "console/local_console.h"
#include "door/door_output.h"
#include "run/run_state.h"

namespace folio {

/// The visible text of column 1 to 6 of the local status line for a user record, each at
/// its fixed width (26, 12, 12, 3, 2 and 6 characters).
std::string StatusLineColumns(const RunState& state, int column);

/// Draws the caller's details on row 25 of the local console only.
void ShowStatusLine(const RunState& state, LocalConsole& console, DoorOutput& output);

}  // namespace folio

#endif  // FOLIO_RUN_STATUS_LINE_H_
