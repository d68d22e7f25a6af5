/*
 * Reads the command line from left to right into SendOptions. The first --help, --version or bad
 * argument ends the pass, so later arguments are not looked at. A repeated option replaces the
 * earlier value, and /P is the one argument a send must have. After kBadUsage the options may be
 * partly filled.
 */
#include "send_options.h"

#include <cstring>
#include <string_view>

#include "run/command_line.h"

namespace folio::send {
namespace {

constexpr long kLongestWait = 3600;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool TakeWait(std::string_view value, SendOptions* options) {
  // Four digits at most keep the sum within 9999, so it cannot overflow. Leading zeros count as
  // digits: "0030" is 30 seconds, "00030" is refused.
  if (value.empty() || value.size() > 4) return false;
  long seconds = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    seconds = seconds * 10 + (c - '0');
  }
  if (seconds < 1 || seconds > kLongestWait) return false;
  options->wait = std::chrono::seconds(seconds);
  return true;
}

// /P as the door reads it: the fourth character is the channel's digit (anything else is
// channel 0, which the channel reader raises to 1 while the files keep 0).
bool TakeChannel(std::string_view arg, SendOptions* options) {
  // "/P:1" has its digit at index 3. "/P1" is too short and is refused, while in "/P:12" only the
  // 1 is read and the rest is ignored.
  if (arg.size() < 4 || arg[3] == ' ') return false;
  const int n = TextToNumber(arg.substr(3, 1));
  // The two differ only for 0: "/P:0" reads CLBATCHT.0 but takes the caller's line from channel 1.
  options->list_number = n;
  options->channel = static_cast<int16_t>(n < 1 ? 1 : n);
  return true;
}

}  // namespace

Command ParseSendOptions(int argc, char** argv, SendOptions* options, std::string* error) {
  bool have_channel = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") return Command::kHelp;
    if (arg == "--version") return Command::kVersion;
    // The prefix is 7 characters long; "--wait=" with nothing after it reaches TakeWait as an
    // empty value and is refused.
    if (arg.starts_with("--wait=")) {
      if (!TakeWait(arg.substr(7), options)) {
        *error = "--wait takes a number of seconds from 1 to 3600";
        return Command::kBadUsage;
      }
    } else if (arg.size() >= 2 && arg[0] == '/' && Upper(arg[1]) == 'P') {
      if (!TakeChannel(arg, options)) {
        *error = "/P needs the channel's digit, as the door's: /P:1";
        return Command::kBadUsage;
      }
      have_channel = true;
    } else {
      *error = "unknown argument \"" + std::string(arg) + "\"";
      return Command::kBadUsage;
    }
  }
  // A flag is needed because list number 0 is both the default and a valid choice, so the options
  // alone cannot show that /P was left out.
  if (!have_channel) {
    *error = "the channel is missing: /P:<n>, as the door was given";
    return Command::kBadUsage;
  }
  return Command::kSend;
}

// The default of 30 is typed into this text, as 3600 is into the --wait message above, so a change
// to kDefaultWait or kLongestWait has to be repeated there. The exit statuses listed here are
// likewise plain text.
const char* SendUsage() {
  return "Usage: folioscope-send /P:<n> [--wait=SECONDS]\n"
         "Sends the files that the door's hand-off CLBATCHT.<n> names to the caller with\n"
         "ZMODEM (lrzsz's sz), on the line the door used: FOSSIL_COM<port> of channel n's\n"
         "CHANNELS.CFG record (stdio or fd:N, telnet or not). Run it in the main\n"
         "directory, after the door, on the same connection and with the door's\n"
         "environment:\n"
         "  folioscope /U:<user> /P:<n>; folioscope-send /P:<n>\n"
         "Once every file is received whole, CLBATCHT.<n> is removed.\n"
         "  --wait=SECONDS  how long the caller's terminal has to start the download, and\n"
         "                  how long the line may stay silent during it (default 30)\n"
         "Exit status: 0 sent; 1 nothing to send; 2 bad command line; 3 cannot send (the\n"
         "hand-off, a file, the line's setting or sz); 4 refused, skipped or cancelled by\n"
         "the caller; 5 the line was lost; 128+N ended by signal N.\n";
}

}  // namespace folio::send
