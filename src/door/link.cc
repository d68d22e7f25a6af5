/*
 * Guards the FOSSIL port with one flag: a successful open sets it, closing clears it, and reads
 * look at it before they touch the driver.
 */
#include "door/link.h"

#include <string>

#include "platform/runtime/program_end.h"

namespace folio {
namespace {

constexpr uint8_t kAllFlowControl = 0xFF;
constexpr int kYellow = 14;
constexpr int kNoDriverExitCode = 1;

}  // namespace

void Link::FossilOpen(uint16_t port) {
  if (open_) return;
  open_ = false;
  // Wraps at both ends: port 0 gives 255 and port 257 gives 0.
  port_ = static_cast<uint8_t>((port - 1) & 0xFF);
  if (driver_.Initialise(port_) == FossilDriver::kDriverPresent) {
    open_ = true;
    driver_.SetFlowControl(port_, kAllFlowControl);
    return;
  }
  console_.Clear();
  console_.SetForeground(kYellow);
  console_.WriteLine("\x07Please load a fossil driver!");
  throw ProgramEnd(kNoDriverExitCode, true, "no FOSSIL driver for port " + std::to_string(port));
}

void Link::FossilClose() {
  if (!open_) return;
  // Cleared before the driver call, so code run from Deinitialise already finds the link closed.
  open_ = false;
  driver_.Deinitialise(port_);
}

bool Link::FossilInputEmpty() {
  return !open_ || driver_.Peek(port_) == FossilDriver::kNothingWaiting;
}

uint8_t Link::FossilGetChar() {
  if (FossilInputEmpty()) return 0;
  return driver_.Receive(port_);
}

void Link::FossilRaiseDTR() {
  if (open_) driver_.SetDtr(port_, true);
}

}  // namespace folio
