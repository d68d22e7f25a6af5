#ifndef FOLIO_LISTING_FILE_ENTRY_H_
#define FOLIO_LISTING_FILE_ENTRY_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/host_records.h"

namespace folio {

/// One record of an area's <base>.DAT (base/host_records.h has the layout), field by field.
struct FileEntry {
  static constexpr size_t kSize = host::kEntrySize;

  std::array<uint8_t, kSize> bytes{};

  std::string_view UploaderName() const {
    return Field(host::kEntryUploader, host::kEntryUploaderWidth);
  }
  int32_t FileBytes() const { return Int32At(host::kEntryBytes); }
  /// The DOS name, 8.3.
  std::string_view EntryFileName() const { return Field(host::kEntryName, host::kEntryNameWidth); }
  /// Where the description sits in <base>.BIN.
  int32_t DescriptionOffset() const { return Int32At(host::kEntryDescOffset); }
  /// Bytes of the description to read.
  int32_t DescriptionLength() const { return Int32At(host::kEntryDescLength); }

 private:
  std::string_view Field(size_t offset, size_t width) const {
    return {reinterpret_cast<const char*>(bytes.data()) + offset, width};
  }
  int32_t Int32At(size_t offset) const { return host::Int32At(bytes.data(), offset); }
};

}  // namespace folio

#endif  // FOLIO_LISTING_FILE_ENTRY_H_
