#ifndef FOLIO_DOOR_DOOR_INPUT_H_
#define FOLIO_DOOR_DOOR_INPUT_H_

#include <cstdint>

#include "console/local_console.h"
#include "door/link.h"

namespace folio {

class Windows;

/// Keys from the local keyboard and the caller merged into one stream, and the carrier
/// watch that ends the run when the caller is gone. The caller's cursor letters A-D are
/// mapped onto the local scan codes H, P, M, K, so one test serves both sides.
class DoorInput {
 public:
  static constexpr uint8_t kLocalCapitalD = 0xFE;

  /// `windows` shows the carrier-loss window; it may be bound before it is constructed.
  DoorInput(LocalConsole& console, Link& link, Windows& windows)
      : console_(console), link_(link), windows_(windows) {}

  /// The raw carrier test, with no consequence.
  bool CarrierDetect();
  /// True while the carrier is up, and always while the link is closed. When the carrier
  /// is gone: closes the link and shows the carrier-loss window, which ends the program
  /// with exit code 5.
  bool CarrierPresent() { return link_.FossilCarrier() || CarrierLost(); }
  /// Sets the local attribute to 0Fh on every call, then tests both sides.
  bool KeyWaiting();
  /// One key, local side first, mapped; 0 when none waits.
  uint8_t FetchKey();
  /// Polls both sides until a key comes; the stand-ins give the processor away when idle.
  uint8_t DoorReadKey();

 private:
  /// Closes the link and shows the carrier-loss window; never returns.
  [[noreturn]] bool CarrierLost();
  LocalConsole& console_;
  Link& link_;
  Windows& windows_;
};

}  // namespace folio

#endif  // FOLIO_DOOR_DOOR_INPUT_H_
