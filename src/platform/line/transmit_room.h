#ifndef FOLIO_PLATFORM_LINE_TRANSMIT_ROOM_H_
#define FOLIO_PLATFORM_LINE_TRANSMIT_ROOM_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/line/caller_charset.h"
#include "platform/line/line_clock.h"
#include "platform/runtime/idle_gate.h"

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

namespace transmit_room_detail {

#if defined(__SSE2__)
/// Whether all 16 bytes are printable ASCII or ESC.
inline bool PlainText(__m128i bytes) {
  // Signed: bytes from 80h up are below 20h.
  const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x1F)),
                                          _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x7F)));
  const __m128i escape = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x1B));
  return _mm_movemask_epi8(_mm_or_si128(printable, escape)) == 0xFFFF;
}
#endif

}  // namespace transmit_room_detail

/// Whether the `size` bytes at `in` go on the wire as they are, on a line
/// whose bytes `forms` changes: a quick look that may say no when they do (more than 16
/// bytes, a control other than ESC among them). Inline: most of a caller's output is
/// colour and cursor sequences, numbers and names of a few bytes, which are looked at in
/// one or two overlapping moves.
inline bool GoesAsItIs(const WireForms& forms, const uint8_t* in, size_t size) {
  if (size < 4) {
    return size == 0 ||
           (forms.changed[in[0]] | forms.changed[in[size / 2]] | forms.changed[in[size - 1]]) == 0;
  }
#if defined(__SSE2__)
  if (size <= 8) {
    uint32_t head;
    uint32_t tail;
    std::memcpy(&head, in, 4);
    std::memcpy(&tail, in + size - 4, 4);
    return transmit_room_detail::PlainText(
        _mm_set1_epi64x(static_cast<int64_t>(uint64_t{tail} << 32 | head)));
  }
  if (size <= 16) {
    uint64_t head;
    uint64_t tail;
    std::memcpy(&head, in, 8);
    std::memcpy(&tail, in + size - 8, 8);
    return transmit_room_detail::PlainText(
        _mm_set_epi64x(static_cast<int64_t>(tail), static_cast<int64_t>(head)));
  }
#endif
  return false;
}

/// Puts the wire form of the `size` bytes at `in` at `out` (which has room for
/// kMostWireBytesPerByte bytes for each) and returns the end of what it put. `forms` null:
/// the bytes go as they are.
inline uint8_t* PutOnWire(const WireForms* forms, const uint8_t* in, size_t size, uint8_t* out) {
  if (forms != nullptr && !GoesAsItIs(*forms, in, size)) return forms->Put(in, size, out);
  CopyBytes(out, in, size);
  return out + size;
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
  /// steady clock). Bytes go on the wire as `forms` says (null: as they are); a block or
  /// string is taken only when every byte of it could become kMostWireBytesPerByte bytes
  /// without filling the buffer, as the driver queues one at once. Each block or string
  /// taken is activity for `gate`.
  struct Loan {
    uint8_t* next;
    size_t bytes;
    size_t calls;
    size_t period;
    bool queued;
    Clock::time_point write_due;
    Clock::time_point look_due;
    const LineClock* clock;
    const WireForms* forms = nullptr;
  };
  void Lend(const Loan& loan, IdleGate& gate) {
    loan_ = loan;
    // Counting down by the bytes taken keeps the bound whatever they became on the wire.
    most_ = loan.forms == nullptr ? loan.bytes : loan.bytes / kMostWireBytesPerByte;
    gate_ = &gate;
    lent_ = true;
  }
  /// Ends the loan; next() and calls_left() then say where it ended.
  void TakeBack() {
    lent_ = false;
    most_ = 0;
    loan_.calls = 0;
  }
  bool lent() const { return lent_; }
  uint8_t* next() const { return loan_.next; }
  size_t calls_left() const { return loan_.calls; }

 private:
  // Always inline: the kit sends most of its bytes through here, a few at a time, and a
  // call would cost as much as the copy.
  [[gnu::always_inline]] bool Take(std::span<const uint8_t> bytes, size_t calls_per_byte) {
    const size_t size = bytes.size();
    // An empty block or string is left to the driver, which knows what it means.
    if (size == 0 || size > most_) return false;
    const size_t calls = size * calls_per_byte;
    if (calls > loan_.calls && !ReadAt(calls, calls_per_byte)) return false;
    if (loan_.forms == nullptr || GoesAsItIs(*loan_.forms, bytes.data(), size)) {
      CopyBytes(loan_.next, bytes.data(), size);
      loan_.next += size;
    } else {
      loan_.next = loan_.forms->Put(bytes.data(), size, loan_.next);
    }
    most_ -= size;
    loan_.calls -= calls;
    loan_.queued = true;
    gate_->Touch();
    return true;
  }
  /// The reading due inside `calls` calls, when it finds nothing to do and no second one
  /// falls in them: the count starts again from it. Out of line: one block in a dozen.
  bool ReadAt(size_t calls, size_t calls_per_byte);

  Loan loan_{};
  size_t most_ = 0;  // the longest block or string that can be taken
  IdleGate* gate_ = nullptr;
  bool lent_ = false;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_LINE_TRANSMIT_ROOM_H_
