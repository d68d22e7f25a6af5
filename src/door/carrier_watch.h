#ifndef FOLIO_DOOR_CARRIER_WATCH_H_
#define FOLIO_DOOR_CARRIER_WATCH_H_

#include <functional>
#include <utility>

#include "door/link.h"

namespace folio {

/// The carrier test that every part of the door makes before it relies on the caller: the
/// output before each byte to the caller, the key wait, the fatal window. A lost carrier
/// closes the link first and is then reported to the one owner that was given, which opens
/// the carrier-loss window; with the link closed every later test answers true, so a loss
/// is reported once.
class CarrierWatch {
 public:
  explicit CarrierWatch(Link& link) : link_(link) {}

  /// Called once the link is closed after a loss. The owner normally ends the run from it.
  void set_loss_handler(std::function<void()> handler) { on_loss_ = std::move(handler); }

  /// The raw test of the link, with no consequence: true while the carrier is up or the
  /// link is closed.
  bool Detect() { return link_.FossilCarrier(); }
  /// True while the carrier is up, and always while the link is closed. False only when
  /// the carrier is gone and the loss handler returned (or none was given).
  /// Inline: the output engine asks before every byte it sends alone.
  bool Present() { return link_.FossilCarrier() || Lost(); }

 private:
  bool Lost();

  Link& link_;
  std::function<void()> on_loss_;
};

}  // namespace folio

#endif  // FOLIO_DOOR_CARRIER_WATCH_H_
