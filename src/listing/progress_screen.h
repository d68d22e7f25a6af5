#ifndef FOLIO_LISTING_PROGRESS_SCREEN_H_
#define FOLIO_LISTING_PROGRESS_SCREEN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text_format.h"
#include "door/door_kit.h"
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

/// The five labelled counters and the bar, on both sides through the door output.
class ProgressScreen : public ProgressView {
 public:
  explicit ProgressScreen(DoorKit& kit) : kit_(kit) {}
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
  // The entry counter's "of" part, for the area's entry count.
  int32_t counted_entries_ = -1;
  NumberBuffer last_index_digits_{};
  std::string_view last_index_text_;
};

}  // namespace folio

#endif  // FOLIO_LISTING_PROGRESS_SCREEN_H_
