#include "platform/line/line_backlog.h"

#include <algorithm>

namespace folio {

size_t LineBacklog::Look(const Reading& reading, TimePoint now) {
  widest_ = std::max(widest_, reading.window);
  backlog_ = widest_ - reading.window + reading.queued;
  // What the caller has read: the right edge of its window, less the widest window. A
  // window that widens (the caller's buffer growing) moves it on too, which can only make
  // the rate look higher, never a slow reader look fast for long.
  const uint64_t edge = reading.acked + reading.window;
  if (edge > widest_) consumed_ = std::max<uint64_t>(consumed_, edge - widest_);
  if (busy_ && now - span_start_ >= kRateSpan) {
    const double seconds = std::chrono::duration<double>(now - span_start_).count();
    const double rate = static_cast<double>(consumed_ - span_consumed_) / seconds;
    if (rate > 0) {
      rate_ = rate;
      rate_at_ = now;
    }
  }
  if (!busy_ || now - span_start_ >= kRateSpan) {
    span_start_ = now;
    span_consumed_ = consumed_;
    busy_ = backlog_ > 0;
  }
  if (rate_ > 0 && now - rate_at_ >= kRateMemory) rate_ = 0;
  return backlog_;
}

size_t LineBacklog::Limit() const {
  const double bound = rate_ * std::chrono::duration<double>(kBound).count();
  return std::clamp(static_cast<size_t>(bound), kFloor, kCeiling);
}

LineBacklog::Verdict LineBacklog::Judge(TimePoint now) {
  if (backlog_ <= Limit()) {
    holding_ = false;
    return Verdict::kKeepsUp;
  }
  // A known rate has judged the backlog already; without one the caller gets kHold to
  // show that it reads.
  if (rate_ == 0) {
    if (!holding_) {
      holding_ = true;
      hold_since_ = now;
    }
    if (now - hold_since_ < kHold) return Verdict::kLookAgain;
  }
  holding_ = false;
  return Verdict::kBehind;
}

}  // namespace folio
