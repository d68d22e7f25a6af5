#ifndef FOLIO_RUN_COMMAND_LINE_H_
#define FOLIO_RUN_COMMAND_LINE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_failure.h"

namespace folio {

/// The number written in `text`, or 0 when the text is not a number: leading blanks, an
/// optional sign, then decimal digits within the 32-bit signed range or "$" and at most
/// eight hexadecimal digits taken as a 32-bit pattern ($FFFFFFFF is -1); nothing may follow.
int32_t TextToNumber(std::string_view text);

/// Splits the process's arguments into the blank-separated parameters the door reads.
std::vector<std::string> SplitParameters(int argc, const char* const* argv);

/// The line that each /M writes on the local console.
inline constexpr std::string_view kMOptionLine = "Shithead";

/// What the command line asks for.
struct CommandLine {
  /// No parameters, or "/?" first: the help screen, and nothing else is read.
  bool help = false;
  int32_t user_index = 0;      // /U minus one, never below 0
  int16_t channel_number = 0;  // /P
  int32_t list_number = 0;     // /P
  int m_options = 0;           // the /M options before the first bad option
  /// The first bad option, and the option as its window shows it; the parse stops there,
  /// keeping what the options before it set.
  std::optional<RunFailure> failure;
  std::string failed_option;
};

/// Reads /U, /P and /M. Parameters not starting with "/" are ignored.
CommandLine ParseCommandLine(const std::vector<std::string>& parameters);

}  // namespace folio

#endif  // FOLIO_RUN_COMMAND_LINE_H_
