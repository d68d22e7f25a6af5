#ifndef FOLIO_LISTING_LISTING_STATE_H_
#define FOLIO_LISTING_LISTING_STATE_H_

#include <cstdint>
#include <string>

namespace folio {

/// What the statistics pre-pass, the area scan and the catalogue writer share during one
/// run. The run sequence fills the inputs (area_data_dir, caller_level) before the pre-pass
/// and sets area_index and the grand totals to 0 at program start.
///
/// Byte and file sums are kept in 64 bits so that a host with more than 2,147,483,647
/// bytes still gets its true totals printed; each entry's own size stays a 32-bit signed
/// value, so an entry of -1 bytes lowers the sums by one.
struct ListingState {
  // Inputs.
  std::string area_data_dir;  ///< DOS directory of every .DAT and .BIN, ends in a backslash
  int16_t caller_level = 0;   ///< compared with each area's level as 16-bit signed

  // The area scan.
  int32_t area_index = 0;        ///< next DATABASE.CFG record the scan reads
  int32_t areas_done = 0;        ///< areas written by the scan
  std::string base_name;         ///< current area's base name without trailing spaces
  int32_t area_entry_count = 0;  ///< whole entries of the current area's .DAT
  int64_t area_byte_total = 0;   ///< sum of the current area's entry sizes (pre-pass)

  // Fixed by the statistics pre-pass; nothing else changes them.
  int32_t area_total = 0;  ///< areas counted by the pre-pass (the progress denominator)
  int64_t grand_total_files = 0;
  int64_t grand_total_bytes = 0;
};

}  // namespace folio

#endif  // FOLIO_LISTING_LISTING_STATE_H_
