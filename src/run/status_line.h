#ifndef FOLIO_RUN_STATUS_LINE_H_
#define FOLIO_RUN_STATUS_LINE_H_

#include <string>

#include "door/door_kit.h"
#include "run/run_state.h"

namespace folio {

/// The visible text of the local status line for a user record (78 characters, without
/// colour codes), for tests and for building the line.
std::string StatusLineColumns(const RunState& state, int column);

/// Draws the caller's details on row 25 of the local console only.
void ShowStatusLine(const RunState& state, DoorKit& kit);

}  // namespace folio

#endif  // FOLIO_RUN_STATUS_LINE_H_
