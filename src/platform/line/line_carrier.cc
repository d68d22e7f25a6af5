/*
 * Folds a device's state into the carrier's lasting one; a loss already noted through Lose gives
 * kDown, not a second kLost.
 */
#include "platform/line/line_carrier.h"

namespace folio {

LineCarrier::Look LineCarrier::LookAt(const LineDevice& device) {
  if (connection_lost_) return Look::kDown;
  const LineDevice::State state = device.Look();
  if (state == LineDevice::State::kLost) {
    Lose();
    return Look::kLost;
  }
  if (device.modem_lines()) up_ = state != LineDevice::State::kNoCarrier;
  return up_ ? Look::kUp : Look::kDown;
}

}  // namespace folio
