#ifndef FOLIO_RUN_COMMAND_LINE_H_
#define FOLIO_RUN_COMMAND_LINE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_kit.h"
#include "run/run_state.h"

namespace folio {

/// The number written in `text`, or 0 when the text is not a number: leading blanks, an
/// optional sign, then decimal digits within the 32-bit signed range or "$" and at most
/// eight hexadecimal digits taken as a 32-bit pattern ($FFFFFFFF is -1); nothing may follow.
int32_t TextToNumber(std::string_view text);

/// Splits the process's arguments into the blank-separated parameters the door reads.
std::vector<std::string> SplitParameters(int argc, const char* const* argv);

/// Reads /U, /P and /M into `state`. Without parameters, or with "/?" first, shows the help
/// screen and ends the program (exit 0); a bad option ends it through the fatal-error
/// window. Parameters not starting with "/" are ignored.
void ParseCommandLine(const std::vector<std::string>& parameters, RunState& state, DoorKit& kit);

}  // namespace folio

#endif  // FOLIO_RUN_COMMAND_LINE_H_
