#ifndef FOLIO_PLATFORM_LINE_TRANSMIT_ROOM_H_
#define FOLIO_PLATFORM_LINE_TRANSMIT_ROOM_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/line/caller_charset.h"

namespace folio {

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
  std::memcpy(out, in, size);
  return out + size;
}

}  // namespace folio

#endif  // FOLIO_PLATFORM_LINE_TRANSMIT_ROOM_H_
