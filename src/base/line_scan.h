#ifndef FOLIO_BASE_LINE_SCAN_H_
#define FOLIO_BASE_LINE_SCAN_H_

#include <cstddef>
#include <cstdint>

namespace folio {

/// What ScanCopyToLineEnd found in a run of description bytes.
struct LineScan {
  const uint8_t* stop;  // the first CR or 1Ah, or the run's end when there is none
  bool plain;           // no LF and no "|" before `stop`: the bytes could be copied whole
};

/// The bytes that end a description's line (CR) or its text (1Ah), and the LF that a
/// line drops.
namespace line_bytes {

inline constexpr uint8_t kCr = 0x0D;
inline constexpr uint8_t kLf = 0x0A;
inline constexpr uint8_t kEndOfFile = 0x1A;

}  // namespace line_bytes

/// Room past `to + room` that ScanCopyToLineEnd may write over.
inline constexpr size_t kLineScanOverwrite = 15;

/// Looks once through [from, end) for the CR that ends a description line or the 1Ah
/// that ends its text, and on the way for the bytes that a copy must change; meanwhile it
/// copies the bytes before the stop to `to`, as many as `room` allows, so that a plain run
/// needs no second pass. Beyond those it may write up to kLineScanOverwrite bytes of
/// whatever followed them; a run that is not plain leaves `to` to be rewritten.
LineScan ScanCopyToLineEnd(const uint8_t* from, const uint8_t* end, char* to, size_t room);

}  // namespace folio

#endif  // FOLIO_BASE_LINE_SCAN_H_
