/*
 * Keeps one user record as raw bytes and decodes a field only when asked, so the bytes must be
 * filled before the accessors mean anything.
 */
#ifndef FOLIO_RUN_USER_RECORD_H_
#define FOLIO_RUN_USER_RECORD_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/host_records.h"

namespace folio {

/// The caller's record of USERFILE.DAT (base/host_records.h has the layout), field by field.
struct UserRecord {
  static constexpr size_t kSize = host::kUserSize;

  // Zeroed at construction: an unfilled record gives level 0 and texts of NUL bytes.
  std::array<uint8_t, kSize> bytes{};

  /// The caller's name.
  std::string_view StatusText1() const {
    return Field(host::kUserStatus1, host::kUserStatus1Width);
  }
  std::string_view StatusText2() const {
    return Field(host::kUserStatus2, host::kUserStatus2Width);
  }
  std::string_view StatusText3() const {
    return Field(host::kUserStatus3, host::kUserStatus3Width);
  }
  std::string_view StatusText4() const {
    return Field(host::kUserStatus4, host::kUserStatus4Width);
  }
  int16_t SecurityLevel() const { return host::Int16At(bytes.data(), host::kUserLevel); }

 private:
  // The view spans the full field width, padding included, and points into `bytes`: it must not
  // outlive the record, and it changes when the bytes do.
  std::string_view Field(size_t offset, size_t width) const {
    return {reinterpret_cast<const char*>(bytes.data()) + offset, width};
  }
};

}  // namespace folio

#endif  // FOLIO_RUN_USER_RECORD_H_
