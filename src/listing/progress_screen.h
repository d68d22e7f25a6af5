#ifndef FOLIO_LISTING_PROGRESS_SCREEN_H_
#define FOLIO_LISTING_PROGRESS_SCREEN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text_format.h"
#include "door/door_kit.h"
#include "door/repeated_line.h"
#include "listing/progress_view.h"

namespace folio {

/// One cell of the percentage bar on row 18: drawn once PercentDone exceeds `threshold`.
struct BarCell {
  int column;
  int32_t threshold;
  std::string_view text;
};
inline constexpr int kBarCells = 27;
const BarCell& BarCellAt(int index);  // 0-based

/// The digits of a number followed by one blank, kept from one call to the next: a number
/// one above the one before is counted up in place, as the entry counter goes.
class CountingDigits {
 public:
  CountingDigits() { digits_.Set(0); }
  /// `n`'s digits ("-" in front when negative) and a blank; valid until the next call.
  /// Inline: the entry counter shows one for every entry.
  std::string_view Show(int32_t n) {
    if (n > 0 && n - 1 == shown_) {
      digits_.Increment();
    } else {
      digits_.Set(n);
    }
    shown_ = n;
    return {digits_.padded(), digits_.text().size() + 1};
  }

 private:
  DecimalCounter digits_;
  int32_t shown_ = 0;
};

/// The five labelled counters and the bar, on both sides through the door output.
class ProgressScreen : public ProgressView {
 public:
  explicit ProgressScreen(DoorKit& kit);
  ProgressScreen(const ProgressScreen&) = delete;
  ProgressScreen& operator=(const ProgressScreen&) = delete;

  void DrawProgressLabels();
  /// Row 15's total of areas, written once after the pre-pass.
  void ShowAreaTotal(int32_t area_total);

  void ShowWaitingMessage() override;
  void ShowCurrentArea(std::string_view title_field, int32_t entry_count) override;
  void ShowCurrentEntry(int32_t index, int32_t entry_count) override;
  void UpdateProgress(int32_t areas_done, int32_t area_total) override;
  bool LocalKeyPressed() override;

 private:
  void WriteAt(int x, int y, std::string_view text);

  DoorKit& kit_;
  std::string line_;  // reused for the counters of each area
  // The entry counter "|W<index> |wof |W<last>": the index changes for every entry, the
  // last index for every area.
  RepeatedLine counter_;
  CountingDigits index_digits_;
  int32_t counted_entries_ = -1;
  NumberBuffer last_index_digits_{};
};

}  // namespace folio

#endif  // FOLIO_LISTING_PROGRESS_SCREEN_H_
