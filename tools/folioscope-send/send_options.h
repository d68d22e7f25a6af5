#ifndef FOLIO_TOOLS_FOLIOSCOPE_SEND_SEND_OPTIONS_H_
#define FOLIO_TOOLS_FOLIOSCOPE_SEND_SEND_OPTIONS_H_

// folioscope-send's command line: the door's /P option, and the longest wait.

#include <chrono>
#include <cstdint>
#include <string>

namespace folio::send {

/// The default of --wait: how long the caller's terminal has to start the download, and
/// how long the line may stay silent during it.
inline constexpr std::chrono::seconds kDefaultWait{30};

struct SendOptions {
  int list_number = 0;  ///< n of CLBATCHT.<n>, the /P digit
  int16_t channel = 1;  ///< the CHANNELS.CFG record, the /P digit raised to 1
  std::chrono::seconds wait = kDefaultWait;
};

enum class Command { kSend, kHelp, kVersion, kBadUsage };

/// Reads the arguments: /P<c><digit> as the door reads it (any one character after the P,
/// then the digit; letters in either case), --wait=SECONDS (1 to 3600), --help, --version.
/// kBadUsage with the reason in `*error`.
Command ParseSendOptions(int argc, char** argv, SendOptions* options, std::string* error);

/// The text of --help.
const char* SendUsage();

}  // namespace folio::send

#endif  // FOLIO_TOOLS_FOLIOSCOPE_SEND_SEND_OPTIONS_H_
