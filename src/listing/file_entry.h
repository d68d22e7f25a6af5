#ifndef FOLIO_LISTING_FILE_ENTRY_H_
#define FOLIO_LISTING_FILE_ENTRY_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/host_records.h"

namespace folio {

/// One record of an area's <base>.DAT (base/host_records.h has the layout), field by
/// field, looked at where it stands (e.g. in the file's block, without a copy).
class EntryView {
 public:
  explicit EntryView(const uint8_t* bytes) : bytes_(bytes) {}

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
    return {reinterpret_cast<const char*>(bytes_) + offset, width};
  }
  int32_t Int32At(size_t offset) const { return host::Int32At(bytes_, offset); }

  const uint8_t* bytes_;
};

/// One record of an area's <base>.DAT, held.
struct FileEntry {
  static constexpr size_t kSize = host::kEntrySize;

  std::array<uint8_t, kSize> bytes{};

  EntryView view() const { return EntryView(bytes.data()); }
  operator EntryView() const { return view(); }  // NOLINT: a held entry is one to look at
  std::string_view UploaderName() const { return view().UploaderName(); }
  int32_t FileBytes() const { return view().FileBytes(); }
  std::string_view EntryFileName() const { return view().EntryFileName(); }
  int32_t DescriptionOffset() const { return view().DescriptionOffset(); }
  int32_t DescriptionLength() const { return view().DescriptionLength(); }
};

}  // namespace folio

#endif  // FOLIO_LISTING_FILE_ENTRY_H_
