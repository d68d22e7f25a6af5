#ifndef FOLIO_LISTING_LINE_SCAN_H_
#define FOLIO_LISTING_LINE_SCAN_H_

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace folio {

/// What ScanToLineEnd found in a run of description bytes.
struct LineScan {
  const uint8_t* stop;  // the first CR or 1Ah, or the run's end when there is none
  bool plain;           // no LF and no "|" before `stop`: the bytes can be copied whole
};

namespace line_scan_detail {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kEndOfFile = 0x1A;

inline LineScan ScanBytes(const uint8_t* from, const uint8_t* end, bool plain) {
  for (; from < end; ++from) {
    const uint8_t ch = *from;
    if (ch == kCr || ch == kEndOfFile) break;
    if (ch == kLf || ch == '|') plain = false;
  }
  return {from, plain};
}

}  // namespace line_scan_detail

/// Looks once through [from, end) for the CR that ends a description line or the 1Ah
/// that ends its text, and on the way for the bytes that a copy must change. One pass of
/// 16 bytes at a time: searching for each byte apart walked most lines two or three times.
inline LineScan ScanToLineEnd(const uint8_t* from, const uint8_t* end) {
  using line_scan_detail::kCr;
  using line_scan_detail::kEndOfFile;
  using line_scan_detail::kLf;
#if defined(__SSE2__)
  constexpr ptrdiff_t kWidth = 16;
  if (end - from < kWidth) return line_scan_detail::ScanBytes(from, end, true);
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i end_of_file = _mm_set1_epi8(static_cast<char>(kEndOfFile));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
  const __m128i bar = _mm_set1_epi8('|');
  bool plain = true;
  const uint8_t* at = from;
  for (;;) {
    // The last 16 bytes overlap ones already looked at: they hold no stop, and a second look
    // at an LF or "|" finds nothing new.
    if (end - at < kWidth) at = end - kWidth;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const unsigned stop_bits = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, end_of_file))));
    const unsigned odd_bits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, bar))));
    if (stop_bits != 0) {
      const unsigned first_stop = stop_bits & (0u - stop_bits);  // its bit alone
      if ((odd_bits & (first_stop - 1)) != 0) plain = false;
      return {at + __builtin_ctz(stop_bits), plain};
    }
    if (odd_bits != 0) plain = false;
    at += kWidth;
    if (at >= end) return {end, plain};
  }
#else
  return line_scan_detail::ScanBytes(from, end, true);
#endif
}

}  // namespace folio

#endif  // FOLIO_LISTING_LINE_SCAN_H_
