/*
 * Keeps one in-memory record per port and answers the driver functions from it, with no real line
 * behind it. Each driver function here enters through Call, which counts the call and creates the
 * record on first use. AddInput, SetCarrier and DropCarrierAfter change a record directly, so
 * scripting a port leaves the counters alone.
 */
#include "platform/line/fake_fossil_driver.h"

namespace folio {

FakeFossilDriver::Port& FakeFossilDriver::Call(uint8_t port) {
  ++total_calls_;
  return ports_[port];
}

uint16_t FakeFossilDriver::Initialise(uint8_t port) {
  Port& p = Call(port);
  ++p.initialise_calls;
  if (!present_) return 0;
  p.initialised = true;
  return kDriverPresent;
}

void FakeFossilDriver::Deinitialise(uint8_t port) {
  Port& p = Call(port);
  ++p.deinitialise_calls;
  p.initialised = false;
}

void FakeFossilDriver::Transmit(uint8_t port, uint8_t byte) {
  Port& p = Call(port);
  ++p.transmit_calls;
  if (!p.carrier) {
    ++p.dropped;
    return;
  }
  p.sent.push_back(static_cast<char>(byte));
  // The byte is recorded before the countdown: with drop_after at 1 it still goes into sent, the
  // count reaches 0 and the carrier is down for the next one.
  if (p.drop_after && --*p.drop_after == 0) {
    p.drop_after.reset();
    p.carrier = false;
  }
}

size_t FakeFossilDriver::TransmitBlock(uint8_t port, std::span<const uint8_t> bytes) {
  Port& p = Call(port);
  ++p.block_calls;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Testing here keeps the unsent bytes out of dropped. Each byte taken counts as a Transmit
    // call too, so a full block of 6 adds 7 to total_calls_.
    if (!p.carrier) return i;
    Transmit(port, bytes[i]);
  }
  return bytes.size();
}

uint8_t FakeFossilDriver::Receive(uint8_t port) {
  Port& p = Call(port);
  ++p.receive_calls;
  if (p.input.empty()) return 0;
  uint8_t byte = p.input.front();
  p.input.pop_front();
  return byte;
}

uint16_t FakeFossilDriver::Status(uint8_t port) {
  Port& p = Call(port);
  ++p.status_calls;
  return 0x0008 | (p.carrier ? kCarrierDetect : 0);
}

uint16_t FakeFossilDriver::Peek(uint8_t port) {
  Port& p = Call(port);
  ++p.peek_calls;
  return p.input.empty() ? kNothingWaiting : p.input.front();
}

void FakeFossilDriver::SetDtr(uint8_t port, bool raise) {
  Port& p = Call(port);
  ++p.dtr_calls;
  p.dtr = raise;
}

void FakeFossilDriver::SetFlowControl(uint8_t port, uint8_t mask) {
  Port& p = Call(port);
  ++p.flow_control_calls;
  p.flow_control = mask;
}

void FakeFossilDriver::AddInput(uint8_t port, std::string_view bytes) {
  for (char c : bytes) ports_[port].input.push_back(static_cast<uint8_t>(c));
}

void FakeFossilDriver::SetCarrier(uint8_t port, bool carrier) {
  ports_[port].carrier = carrier;
  ports_[port].drop_after.reset();
}

void FakeFossilDriver::DropCarrierAfter(uint8_t port, size_t bytes) {
  Port& p = ports_[port];
  // Zero needs its own branch: Transmit decrements before it compares, so an unsigned count of 0
  // would wrap round instead of dropping the carrier.
  if (bytes == 0) {
    p.carrier = false;
    p.drop_after.reset();
  } else {
    p.drop_after = bytes;
  }
}

}  // namespace folio
