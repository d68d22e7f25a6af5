#ifndef FOLIO_LISTING_AREA_RECORD_H_
#define FOLIO_LISTING_AREA_RECORD_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace folio {

/// The host's area database, opened in the current directory.
inline constexpr std::string_view kAreaDatabaseName = "DATABASE.CFG";

/// One record of DATABASE.CFG: 131 bytes, record n at byte n * 131, little-endian.
///
///   offset width field            type
///        0     8 AreaBaseName     characters, blank-padded: <base>.DAT and <base>.BIN
///        8    32 AreaPath         characters, blank-padded: drive letter and colon first
///       40    32 AreaTitle        characters, blank-padded
///       77     2 AreaAccessLevel  16-bit signed: lowest caller level that sees the area
///      103     1 AreaType         byte: 'F' (46h) marks a file area
///
/// Bytes 72-76, 79-102 and 104-130 are not read. Character fields are taken at full width;
/// every byte, NUL included, is a character.
struct AreaRecord {
  static constexpr size_t kSize = 131;
  static constexpr uint8_t kFileAreaType = 'F';

  std::array<uint8_t, kSize> bytes{};

  std::string_view BaseNameField() const { return Field(0, 8); }
  std::string_view Path() const { return Field(8, 32); }
  std::string_view Title() const { return Field(40, 32); }
  int16_t AccessLevel() const;
  uint8_t Type() const { return bytes[103]; }

 private:
  std::string_view Field(size_t offset, size_t width) const {
    return {reinterpret_cast<const char*>(bytes.data()) + offset, width};
  }
};

}  // namespace folio

#endif  // FOLIO_LISTING_AREA_RECORD_H_
