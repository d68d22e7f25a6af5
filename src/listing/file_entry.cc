/*
 * Assembles a signed 32-bit value from four bytes, lowest first.
 */
#include "listing/file_entry.h"

namespace folio {

// `offset + 3` must stay inside `bytes`.
int32_t FileEntry::Int32At(size_t offset) const {
  uint32_t value = uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 |
                   uint32_t{bytes[offset + 2]} << 16 | uint32_t{bytes[offset + 3]} << 24;
  return static_cast<int32_t>(value);
}

}  // namespace folio
