#ifndef FOLIO_PLATFORM_TRANSMIT_ROOM_H_
#define FOLIO_PLATFORM_TRANSMIT_ROOM_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/idle_gate.h"
#include "platform/line_clock.h"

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
/// a stream buffer lends its put area: short blocks and strings, and carrier tests, that
/// would only queue bytes and count calls are taken here without a call of the driver.
///
/// The driver keeps time by counting calls (a carrier test and a transmit per byte of a
/// block, a transmit per byte of a string, a test alone) and reads the clock at every
/// period-th; a reading writes what is queued, or looks at the line, when the last write or
/// look is old enough. The room counts the same calls and makes the same readings: when
/// one finds nothing to do, the room goes on; when it would act, or the carrier is needed
/// from the line, the block is left to the driver, which acts at the same call. The driver
/// lends the room only while the carrier is up and bytes go as they are; at its next call
/// it takes the room back and counts what was queued; a program that gives time away (the
/// gate's wait) makes it take the room back first.
class TransmitRoom {
 public:
  using Clock = std::chrono::steady_clock;

  /// As FossilDriver::TransmitBlock when it returns bytes.size(); false, taking nothing,
  /// when the block is the driver's to take.
  bool TakeBlock(std::span<const uint8_t> bytes) { return Take(bytes, 2); }
  /// As FossilDriver::TransmitString; false, taking nothing, when it is the driver's.
  bool TakeString(std::span<const uint8_t> bytes) { return Take(bytes, 1); }
  /// As a carrier test (FossilDriver::Status) that finds the carrier; false when the test
  /// is the driver's to make.
  bool TakeCarrierTest() {
    if (loan_.calls == 0) return false;
    --loan_.calls;
    return true;
  }

  /// What the driver lends: `bytes` bytes free at `next` that can be queued without
  /// filling the buffer, `calls` calls before the one due to read the clock, a reading
  /// every `period` calls, and the times from which a reading writes (`write_due`, when
  /// output is queued: `queued`) or looks at the line (`look_due`), by `clock` (none: the
  /// steady clock). Each block or string taken is activity for `gate`.
  struct Loan {
    uint8_t* next;
    size_t bytes;
    size_t calls;
    size_t period;
    bool queued;
    Clock::time_point write_due;
    Clock::time_point look_due;
    const LineClock* clock;
  };
  void Lend(const Loan& loan, IdleGate& gate) {
    loan_ = loan;
    gate_ = &gate;
    lent_ = true;
  }
  /// Ends the loan; next() and calls_left() then say where it ended.
  void TakeBack() {
    lent_ = false;
    loan_.bytes = 0;
    loan_.calls = 0;
  }
  bool lent() const { return lent_; }
  uint8_t* next() const { return loan_.next; }
  size_t calls_left() const { return loan_.calls; }

 private:
  bool Take(std::span<const uint8_t> bytes, size_t calls_per_byte) {
    const size_t size = bytes.size();
    // An empty block or string is left to the driver, which knows what it means.
    if (size == 0 || size > loan_.bytes) return false;
    const size_t calls = size * calls_per_byte;
    if (calls > loan_.calls && !ReadAt(calls, calls_per_byte)) return false;
    CopyBytes(loan_.next, bytes.data(), size);
    loan_.next += size;
    loan_.bytes -= size;
    loan_.calls -= calls;
    loan_.queued = true;
    gate_->Touch();
    return true;
  }
  /// The reading due inside `calls` calls, when it finds nothing to do and no second one
  /// falls in them: the count starts again from it. Out of line: one block in a dozen.
  bool ReadAt(size_t calls, size_t calls_per_byte);

  Loan loan_{};
  IdleGate* gate_ = nullptr;
  bool lent_ = false;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_TRANSMIT_ROOM_H_
