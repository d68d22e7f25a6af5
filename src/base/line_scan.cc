#include "base/line_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace folio {
namespace {

using line_bytes::kCr;
using line_bytes::kEndOfFile;
using line_bytes::kLf;

LineScan ScanCopyBytes(const uint8_t* from, const uint8_t* end, char* to, size_t room) {
  bool plain = true;
  for (const uint8_t* at = from; at < end; ++at) {
    const uint8_t ch = *at;
    if (ch == kCr || ch == kEndOfFile) return {at, plain};
    if (ch == kLf || ch == '|') plain = false;
    const size_t offset = static_cast<size_t>(at - from);
    if (offset < room) to[offset] = static_cast<char>(ch);
  }
  return {end, plain};
}

}  // namespace

// 16 bytes at a time: searching for each byte apart, then copying, walked most lines three
// or four times. A call is made for every line, so the loop does the least per block: the
// LFs and "|" seen are gathered in a register and looked at only when the scan ends.
LineScan ScanCopyToLineEnd(const uint8_t* from, const uint8_t* end, char* to, size_t room) {
#if defined(__SSE2__)
  constexpr ptrdiff_t kWidth = 16;
  if (end - from < kWidth) return ScanCopyBytes(from, end, to, room);
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i end_of_file = _mm_set1_epi8(static_cast<char>(kEndOfFile));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
  const __m128i bar = _mm_set1_epi8('|');
  // The last 16 bytes begin here; they overlap ones already looked at: they hold no stop,
  // a second look at an LF or "|" finds nothing new, and their copy puts the same bytes
  // in place.
  const uint8_t* const last = end - kWidth;
  __m128i odd_seen = _mm_setzero_si128();
  const uint8_t* at = from;
  for (;;) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const size_t offset = static_cast<size_t>(at - from);
    if (offset < room) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + offset), bytes);
    const __m128i odd = _mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, bar));
    const unsigned stop_bits = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, end_of_file))));
    if (stop_bits != 0) {
      const unsigned first_stop = stop_bits & (0u - stop_bits);  // its bit alone
      const unsigned odd_bits = static_cast<unsigned>(_mm_movemask_epi8(odd));
      const bool plain = _mm_movemask_epi8(odd_seen) == 0 && (odd_bits & (first_stop - 1)) == 0;
      return {at + __builtin_ctz(stop_bits), plain};
    }
    odd_seen = _mm_or_si128(odd_seen, odd);
    if (at == last) return {end, _mm_movemask_epi8(odd_seen) == 0};
    at += kWidth;
    if (at > last) at = last;
  }
#else
  return ScanCopyBytes(from, end, to, room);
#endif
}

}  // namespace folio
