#ifndef FOLIO_RUN_RUN_FAILURE_H_
#define FOLIO_RUN_RUN_FAILURE_H_

#include <array>
#include <string_view>
#include <variant>

namespace folio {

class Windows;

/// Why the start of a run failed: each ends the run through the fatal-error window.
enum class RunFailure {
  kBadChannelOption,    // /P without a channel number
  kUnknownOption,       // an option other than /U, /P and /M
  kNoAreaDatabase,      // DATABASE.CFG cannot be opened
  kNoMainConfig,        // MAIN.CFG cannot be opened
  kSysPathsUnreadable,  // SYSPATHS.CFG cannot be opened or holds no whole record
  kChannelsUnreadable,  // CHANNELS.CFG cannot be opened or has no usable channel record
  kNoUserFile,          // USERFILE.DAT cannot be opened
  kUserSeekFailed,      // the caller's record cannot be reached
  kUserReadFailed,      // the caller's record cannot be read whole
};

/// What a host reader found, or why it found nothing.
template <typename T>
using ReadResult = std::variant<T, RunFailure>;

/// A failure's fatal-error window: its three lines, the line that the failure's detail (the
/// option as given) is appended to, the exit code and the fade delay in milliseconds.
struct FailureWindow {
  std::array<std::string_view, 3> lines;
  int detail_line;  // 0 to 2, or -1 when the window names no detail
  int exit_code;
  int fade_delay_ms;
};

/// The window of `failure`.
const FailureWindow& WindowFor(RunFailure failure);

/// Shows the window of `failure`, with `detail` where the window names one, and ends the
/// run with its exit code.
[[noreturn]] void ShowFailure(Windows& windows, RunFailure failure, std::string_view detail = {});

}  // namespace folio

#endif  // FOLIO_RUN_RUN_FAILURE_H_
