#ifndef FOLIO_PLATFORM_LINE_TRANSMIT_QUEUE_H_
#define FOLIO_PLATFORM_LINE_TRANSMIT_QUEUE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "platform/line/caller_charset.h"

namespace folio {

/// Whether the `size` bytes at `in` go on the wire as they are, on a line whose bytes
/// `forms` changes: a quick look that may say no when they do (more than three bytes).
/// Inline: most of a caller's output is short, colour and cursor sequences and numbers.
inline bool GoesAsItIs(const WireForms& forms, const uint8_t* in, size_t size) {
  if (size >= 4) return false;
  return size == 0 ||
         (forms.changed[in[0]] | forms.changed[in[size / 2]] | forms.changed[in[size - 1]]) == 0;
}

/// Puts the wire form of the `size` bytes at `in` at `out` (which has room for
/// kMostWireBytesPerByte bytes for each) and returns the end of what it put. `forms` null:
/// the bytes go as they are.
inline uint8_t* PutOnWire(const WireForms* forms, const uint8_t* in, size_t size, uint8_t* out) {
  if (forms != nullptr && !GoesAsItIs(*forms, in, size)) return forms->Put(in, size, out);
  std::memcpy(out, in, size);
  return out + size;
}

/// A caller's line's transmit buffer: the wire bytes queued for one write, and the fill at
/// which the line is looked at next (a look every kLookBytes, so that a hang-up shows
/// within them). What is queued is written and dropped by the port; the queue only holds
/// it, and puts the door's bytes in their wire form (`forms`, null: as they are).
class TransmitQueue {
 public:
  // A caller reading a socket as fast as loopback goes takes a few megabytes a second:
  // 16 KiB are sent about every 2 ms, in a quarter of the sends (and their kernel time)
  // that a buffer of kLookBytes would take, while the line is still looked at as often.
  static constexpr size_t kSize = 16384;
  static constexpr size_t kLookBytes = 4096;

  explicit TransmitQueue(const WireForms* forms) : forms_(forms) {}

  const WireForms* forms() const { return forms_; }
  void set_forms(const WireForms* forms) { forms_ = forms; }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == kSize; }
  /// The wire bytes from `start` on.
  std::span<const uint8_t> From(size_t start) const {
    return {bytes_.data() + start, size_ - start};
  }

  /// Whether `size` bytes of the door's cannot reach the next look (and so cannot fill
  /// the buffer), whatever they become on the wire.
  bool Fits(size_t size) const {
    const size_t most = forms_ != nullptr ? size * kMostWireBytesPerByte : size;
    return most < look_at_ - size_;
  }
  /// Queues the wire form of door bytes that Fits.
  void Put(std::span<const uint8_t> bytes) {
    uint8_t* out = bytes_.data() + size_;
    size_ += static_cast<size_t>(PutOnWire(forms_, bytes.data(), bytes.size(), out) - out);
  }
  /// Queues one wire byte; true when it reached the look.
  bool Push(uint8_t byte) {
    bytes_[size_++] = byte;
    return size_ == look_at_;
  }
  /// Whether `size` wire bytes would reach the look.
  bool Reaches(size_t size) const { return size_ + size >= look_at_; }
  /// Queues wire bytes that do not reach past the look; true when they reached it.
  bool Append(const void* bytes, size_t size) {
    std::memcpy(bytes_.data() + size_, bytes, size);
    size_ += size;
    return size_ == look_at_;
  }
  /// The wire bytes that can be queued before the look.
  size_t RoomToLook() const { return look_at_ - size_; }
  /// Whether the look can move on (the buffer is not full at it).
  bool CanLookLater() const { return look_at_ < kSize; }
  void LookLater() { look_at_ += kLookBytes; }
  /// The bytes were written or dropped: the next look is kLookBytes on.
  void Clear() {
    size_ = 0;
    look_at_ = kLookBytes;
  }

 private:
  const WireForms* forms_;
  std::array<uint8_t, kSize> bytes_{};
  size_t size_ = 0;
  size_t look_at_ = kLookBytes;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_LINE_TRANSMIT_QUEUE_H_
