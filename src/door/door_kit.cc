#include "door/door_kit.h"

namespace folio {

DoorKit::DoorKit(LocalConsole& console, FossilDriver& driver)
    : console_(console),
      link_(driver, console),
      carrier_(link_),
      door_ansi_(console, &link_),
      local_ansi_(console, /*link=*/nullptr),
      output_(console, link_, door_ansi_, local_ansi_, carrier_),
      input_(console, link_, carrier_),
      windows_(console, link_, output_, carrier_) {
  carrier_.set_loss_handler([this] {
    windows_.FatalErrorWindow("User Dropped Carrier", "Returning to VirtualBBS", "", 5, 50);
  });
  // The kit's start-up step: both interpreters start from Text; the link stays closed.
  door_ansi_.AnsiReset();
  local_ansi_.AnsiReset();
}

}  // namespace folio
