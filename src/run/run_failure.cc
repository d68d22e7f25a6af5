/*
 * Turns the reason a run cannot go on into the text of a window and an exit code. A constant table
 * holds one window per reason, found by the reason's numeric value; showing one adds the detail to
 * the chosen line, and the window then ends the run.
 */
#include "run/run_failure.h"

#include <cstddef>
#include <string>

#include "door/windows.h"

namespace folio {
namespace {

constexpr std::string_view kFixIt = "Fix the Problem and run again";
constexpr std::string_view kAttemptFix = "Attempt to Fix Problem and run again";
constexpr std::string_view kMainDirectory = "Please Run from Main VBBS Directory";
constexpr std::string_view kContact = "Contact Brassmoth";

// One row per failure, in the order of RunFailure.
constexpr FailureWindow kWindows[] = {
    // kBadChannelOption
    {{"Error in Parameter /P - Please Select", "A Channel Number that you use.. Example /P:1",
      "Parameter Given was \xFA "},
     2,
     5,
     10},
    // kUnknownOption
    {{" Invalid Parameter \xFE ", "", ""}, 0, 1, 10},
    // kNoAreaDatabase
    {{"Cannot Find DATABASE.CFG", kMainDirectory, kFixIt}, -1, 5, 150},
    // kNoMainConfig
    {{"Cannot Find MAIN.CFG", kMainDirectory, kFixIt}, -1, 5, 150},
    // kSysPathsUnreadable
    {{"PROC: Read_Path \xFE Error (Dealing with |YSYSPATHS.CFG|w)",
      "Possible Read Error, OR SYSPATHS.CFG Not in This Dir", kAttemptFix},
     -1,
     1,
     50},
    // kChannelsUnreadable
    {{"PROC: Read_Channels \xFE Error (Dealing with |YCHANNELS.CFG|w)",
      "Possible Read Error, OR CHANNELS.CFG Not in This Dir", kAttemptFix},
     -1,
     1,
     50},
    // kNoUserFile
    {{"Cannot Find USERFILE.DAT", "Should be in \\DATA PatH!", kFixIt}, -1, 5, 150},
    // kUserSeekFailed
    {{"Error in Seeking UserFile", kContact, ""}, -1, 5, 150},
    // kUserReadFailed
    {{"Error in Reading UserFile", kContact, ""}, -1, 5, 150},
};

// This checks the number of rows, not their order: a row in the wrong place still compiles and
// shows another failure's text. A failure added after kUserReadFailed has to be named here
// instead.
static_assert(std::size(kWindows) == static_cast<size_t>(RunFailure::kUserReadFailed) + 1,
              "one window for every failure");

}  // namespace

const FailureWindow& WindowFor(RunFailure failure) {
  return kWindows[static_cast<size_t>(failure)];
}

void ShowFailure(Windows& windows, RunFailure failure, std::string_view detail) {
  const FailureWindow& window = WindowFor(failure);
  std::string lines[3];
  for (int i = 0; i < 3; ++i) {
    lines[i] = window.lines[i];
    if (i == window.detail_line) lines[i] += detail;
  }
  // ShowFailure is [[noreturn]], so this call must not come back.
  windows.FatalErrorWindow(lines[0], lines[1], lines[2], window.exit_code, window.fade_delay_ms);
}

}  // namespace folio
