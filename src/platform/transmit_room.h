#ifndef FOLIO_PLATFORM_TRANSMIT_ROOM_H_
#define FOLIO_PLATFORM_TRANSMIT_ROOM_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/idle_gate.h"

namespace folio {

/// Copies `size` bytes; fewer than 16 (a colour, a number) as at most two overlapping moves
/// of one width, which need no call.
inline void CopyBytes(uint8_t* out, const uint8_t* in, size_t size) {
  if (size >= 16) {
    std::memcpy(out, in, size);
  } else if (size >= 8) {
    std::memcpy(out, in, 8);
    std::memcpy(out + size - 8, in + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(out, in, 4);
    std::memcpy(out + size - 4, in + size - 4, 4);
  } else if (size >= 2) {
    std::memcpy(out, in, 2);
    std::memcpy(out + size - 2, in + size - 2, 2);
  } else if (size == 1) {
    *out = *in;
  }
}

/// Room in a port's transmit buffer that the driver lends to the kit between its calls, as
/// a stream buffer lends its put area: short blocks and strings that the driver would only
/// queue are queued here without a call. The driver lends it only when that is all they
/// would do: the carrier up, bytes sent as they are, and `calls` calls (a carrier test and a
/// transmit per byte of a block, a transmit per byte of a string) before the one due to
/// read the clock. At its next call the driver takes the room back and counts what was
/// queued as the calls it stands for; a program that gives time away (the gate's wait)
/// makes it take the room back first.
class TransmitRoom {
 public:
  /// As FossilDriver::TransmitBlock when it returns bytes.size(); false, taking nothing,
  /// when the room does not hold the block.
  bool TakeBlock(std::span<const uint8_t> bytes) { return Take(bytes, 2 * bytes.size()); }
  /// As FossilDriver::TransmitString; false, taking nothing, when the room does not hold it.
  bool TakeString(std::span<const uint8_t> bytes) { return Take(bytes, bytes.size()); }

  /// For the driver: `bytes` bytes free at `next` that may be queued without filling the
  /// buffer, and `calls` calls that read no clock; each block taken is activity for `gate`.
  void Lend(uint8_t* next, size_t bytes, size_t calls, IdleGate& gate) {
    next_ = next;
    bytes_left_ = bytes;
    calls_left_ = calls;
    gate_ = &gate;
    lent_ = true;
  }
  /// For the driver: ends the loan; next() and calls_left() then say where it ended.
  void TakeBack() {
    lent_ = false;
    bytes_left_ = 0;
    calls_left_ = 0;
  }
  bool lent() const { return lent_; }
  uint8_t* next() const { return next_; }
  size_t calls_left() const { return calls_left_; }

 private:
  bool Take(std::span<const uint8_t> bytes, size_t calls) {
    // An empty block or string is left to the driver, which knows what it means.
    if (bytes.empty() || bytes.size() > bytes_left_ || calls > calls_left_) return false;
    CopyBytes(next_, bytes.data(), bytes.size());
    next_ += bytes.size();
    bytes_left_ -= bytes.size();
    calls_left_ -= calls;
    gate_->Touch();
    return true;
  }

  uint8_t* next_ = nullptr;
  size_t bytes_left_ = 0;
  size_t calls_left_ = 0;
  IdleGate* gate_ = nullptr;
  bool lent_ = false;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_TRANSMIT_ROOM_H_
