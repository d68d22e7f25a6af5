#ifndef FOLIO_TOOLS_SAMPLE_HOST_RECORD_WRITER_H_
#define FOLIO_TOOLS_SAMPLE_HOST_RECORD_WRITER_H_

// Fields of the host's records (base/host_records.h has their layout) written in place.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/host_records.h"

namespace folio::host {

/// Writes `text` blank-padded (or cut) to `width` bytes at `offset`.
inline void PutText(uint8_t* record, size_t offset, size_t width, std::string_view text) {
  size_t n = text.size() < width ? text.size() : width;
  std::memcpy(record + offset, text.data(), n);
  std::memset(record + offset + n, ' ', width - n);
}

inline void PutInt16(uint8_t* record, size_t offset, int16_t value) {
  auto v = static_cast<uint16_t>(value);
  record[offset] = static_cast<uint8_t>(v);
  record[offset + 1] = static_cast<uint8_t>(v >> 8);
}

inline void PutInt32(uint8_t* record, size_t offset, int32_t value) {
  auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) record[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace folio::host

#endif  // FOLIO_TOOLS_SAMPLE_HOST_RECORD_WRITER_H_
