#ifndef FOLIO_LISTING_PROGRESS_VIEW_H_
#define FOLIO_LISTING_PROGRESS_VIEW_H_

#include <cstdint>
#include <string_view>

namespace folio {

/// The screen that the statistics pre-pass and the area scan report to. The progress
/// screen implements it over the door kit; tests put a recording fake in its place.
class ProgressView {
 public:
  virtual ~ProgressView() = default;

  /// "Please Wait... Gathering Information" at column 26, row 10, while the pre-pass runs.
  virtual void ShowWaitingMessage() = 0;
  /// An area is about to be written. `title_field` is the area's full 32-character title
  /// padded right to 37; `entry_count` is its number of entries (at least 1).
  virtual void ShowCurrentArea(std::string_view title_field, int32_t entry_count) = 0;
  /// Entry `index` (zero-based) of an area of `entry_count` entries is about to be written.
  virtual void ShowCurrentEntry(int32_t index, int32_t entry_count) = 0;
  /// An area has been written; `areas_done` areas so far of the pre-pass's `area_total`.
  /// `area_total` may be 0 (the pre-pass and the scan choose areas by different tests);
  /// the view takes its percentage from PercentDone, which never divides by zero.
  virtual void UpdateProgress(int32_t areas_done, int32_t area_total) = 0;
  /// The scan's once-per-record test for a key waiting on the local keyboard; the key is
  /// left unread.
  virtual bool LocalKeyPressed() = 0;
};

/// areas_done * 100 div area_total, truncated. When area_total is 0 the pre-pass found
/// nothing to count, so whatever the scan has written is all there is: 100.
constexpr int32_t PercentDone(int32_t areas_done, int32_t area_total) {
  if (area_total == 0) return 100;
  return static_cast<int32_t>(int64_t{areas_done} * 100 / area_total);
}

}  // namespace folio

#endif  // FOLIO_LISTING_PROGRESS_VIEW_H_
