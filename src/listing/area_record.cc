/*
 * Decodes a signed level, low byte first: 0xFB 0xFF gives -5.
 */
#include "listing/area_record.h"

namespace folio {

int16_t AreaRecord::AccessLevel() const {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[77] | (bytes[78] << 8)));
}

}  // namespace folio
