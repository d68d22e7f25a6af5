#ifndef FOLIO_TOOLS_FOLIOSCOPE_SEND_SEND_STATUS_H_
#define FOLIO_TOOLS_FOLIOSCOPE_SEND_SEND_STATUS_H_

// How a send ends: its exit status and, unless every file went, the one line that says why.

#include <string>

namespace folio::send {

/// The exit statuses of folioscope-send (its manual page lists them).
enum Status : int {
  kSent = 0,           ///< every file was received whole; the hand-off has been taken
  kNothingToSend = 1,  ///< no hand-off file: the caller did not choose Download
  kUsage = 2,          ///< a bad command line
  kCannotSend = 3,     ///< the hand-off, a file it names, the line's setting or sz unusable
  kRefused = 4,        ///< the caller's terminal did not start ZMODEM, skipped or cancelled
  kLineLost = 5,       ///< the caller hung up, or the line stalled
};

/// A send that ends before or instead of a complete transfer.
struct Failure {
  int status;
  std::string reason;
};

}  // namespace folio::send

#endif  // FOLIO_TOOLS_FOLIOSCOPE_SEND_SEND_STATUS_H_
