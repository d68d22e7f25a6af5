#ifndef FOLIO_LISTING_AREA_RECORD_H_
#define FOLIO_LISTING_AREA_RECORD_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/host_records.h"

namespace folio {

/// The host's area database, opened in the current directory.
inline constexpr std::string_view kAreaDatabaseName = "DATABASE.CFG";

/// One record of DATABASE.CFG (base/host_records.h has the layout), field by field.
struct AreaRecord {
  static constexpr size_t kSize = host::kAreaSize;
  static constexpr uint8_t kFileAreaType = 'F';

  std::array<uint8_t, kSize> bytes{};

  /// <base> of <base>.DAT and <base>.BIN.
  std::string_view BaseNameField() const {
    return Field(host::kAreaBaseName, host::kAreaBaseNameWidth);
  }
  /// Drive letter and colon first.
  std::string_view Path() const { return Field(host::kAreaPath, host::kAreaPathWidth); }
  std::string_view Title() const { return Field(host::kAreaTitle, host::kAreaTitleWidth); }
  /// The lowest caller level that sees the area.
  int16_t AccessLevel() const { return host::Int16At(bytes.data(), host::kAreaLevel); }
  uint8_t Type() const { return bytes[host::kAreaType]; }

 private:
  std::string_view Field(size_t offset, size_t width) const {
    return {reinterpret_cast<const char*>(bytes.data()) + offset, width};
  }
};

}  // namespace folio

#endif  // FOLIO_LISTING_AREA_RECORD_H_
