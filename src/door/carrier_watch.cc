#include "door/carrier_watch.h"

namespace folio {

bool CarrierWatch::Lost() {
  // Closing first means every carrier test made while the owner's window draws answers
  // true, so the window cannot start itself again.
  link_.FossilClose();
  if (on_loss_) on_loss_();
  return false;
}

}  // namespace folio
