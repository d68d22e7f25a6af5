#ifndef FOLIO_PLATFORM_LINE_LINE_CARRIER_H_
#define FOLIO_PLATFORM_LINE_LINE_CARRIER_H_

#include "platform/line/line_device.h"

namespace folio {

/// The carrier of a caller's line, as its LineDevice shows it when looked at: a lost
/// connection (closed, reset, hung up) never comes back; a serial line's DCD may.
class LineCarrier {
 public:
  /// What a look found.
  enum class Look { kUp, kDown, kLost };

  /// Looks at the line; kLost only the first time the connection is found lost.
  Look LookAt(const LineDevice& device);
  /// The connection is lost (a write or a read found it so).
  void Lose() {
    connection_lost_ = true;
    up_ = false;
  }
  bool up() const { return up_; }
  bool connection_lost() const { return connection_lost_; }
  /// Whether a hang-up signal came that no look has taken yet.
  bool HangupWaiting(const LineDevice& device) const {
    return !connection_lost_ && device.HangupSignalled();
  }

 private:
  bool up_ = true;
  bool connection_lost_ = false;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_LINE_LINE_CARRIER_H_
