#ifndef FOLIO_DOOR_DOOR_INPUT_H_
#define FOLIO_DOOR_DOOR_INPUT_H_

#include <cstdint>

#include "console/local_console.h"
#include "door/carrier_watch.h"
#include "door/link.h"

namespace folio {

/// Keys from the local keyboard and the caller merged into one stream; while it waits, the
/// carrier is watched, so a caller who is gone ends the wait through the carrier's owner. The
/// caller's cursor letters A-D are mapped onto the local scan codes H, P, M, K, so one test serves
/// both sides.
class DoorInput {
 public:
  static constexpr uint8_t kLocalCapitalD = 0xFE;

  DoorInput(LocalConsole& console, Link& link, CarrierWatch& carrier)
      : console_(console), link_(link), carrier_(carrier) {}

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
  CarrierWatch& carrier_;
};

}  // namespace folio

#endif  // FOLIO_DOOR_DOOR_INPUT_H_
