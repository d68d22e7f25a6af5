#ifndef FOLIO_BASE_PALETTE_H_
#define FOLIO_BASE_PALETTE_H_

#include <array>
#include <cstdint>

namespace folio {

/// The PC's colour numbers (blue = 1, red = 4) in ANSI order (red = 1, blue = 4), indexed
/// by the low three bits. The two orders differ by swapping bits 0 and 2, so the same table
/// also turns an ANSI colour into the PC's.
inline constexpr std::array<uint8_t, 8> kPcAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace folio

#endif  // FOLIO_BASE_PALETTE_H_
