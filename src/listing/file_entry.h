#ifndef FOLIO_LISTING_FILE_ENTRY_H_
#define FOLIO_LISTING_FILE_ENTRY_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace folio {

/// One record of an area's <base>.DAT: 582 bytes, record n at byte n * 582, little-endian.
///
///   offset width field              type
///        8    40 UploaderName       characters, blank-padded
///      378     4 FileBytes          32-bit signed: the file's size
///      382    12 EntryFileName      characters, blank-padded: DOS name, 8.3
///      478     4 DescriptionOffset  32-bit signed: where the description sits in <base>.BIN
///      482     4 DescriptionLength  32-bit signed: bytes of the description to read
///
/// Bytes 0-7, 48-377, 394-477 and 486-581 are not read. Character fields are taken at full
/// width; every byte, NUL included, is a character.
struct FileEntry {
  static constexpr size_t kSize = 582;

  std::array<uint8_t, kSize> bytes{};

  std::string_view UploaderName() const { return Field(8, 40); }
  int32_t FileBytes() const { return Int32At(378); }
  std::string_view EntryFileName() const { return Field(382, 12); }
  int32_t DescriptionOffset() const { return Int32At(478); }
  int32_t DescriptionLength() const { return Int32At(482); }

 private:
  std::string_view Field(size_t offset, size_t width) const {
    return {reinterpret_cast<const char*>(bytes.data()) + offset, width};
  }
  int32_t Int32At(size_t offset) const;
};

}  // namespace folio

#endif  // FOLIO_LISTING_FILE_ENTRY_H_
