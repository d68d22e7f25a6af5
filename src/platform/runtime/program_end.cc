/*
 * Words the reasons for ending a run: a host signal by its number, an I/O failure as a thrown
 * RunTimeError.
 */
#include "platform/runtime/program_end.h"

#include <cstring>

namespace folio {

std::string EndBySignalReason(int sig) {
  return "ended by the host's signal " + std::to_string(sig);
}

void ThrowIoError(int errno_value, bool writing, const std::string& file_name) {
  int code = errno_value != 0 ? errno_value : (writing ? kShortWriteError : kShortReadError);
  std::string what;
  if (errno_value == 0) {
    what = writing ? "disk write error" : "disk read error";
  } else {
    // Copied into a string at once, since strerror may reuse its buffer.
    what = std::strerror(errno_value);
  }
  throw RunTimeError(code,
                     "Run-time error " + std::to_string(code) + ": " + what + " on " + file_name);
}

}  // namespace folio
