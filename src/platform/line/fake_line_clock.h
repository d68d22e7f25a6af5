#ifndef FOLIO_PLATFORM_LINE_FAKE_LINE_CLOCK_H_
#define FOLIO_PLATFORM_LINE_FAKE_LINE_CLOCK_H_

#include <chrono>

#include "platform/line/line_clock.h"

namespace folio {

/// A line's time that moves only when the test says, so that what a pause or a cadence does
/// cannot depend on how long the machine really took between two calls.
class StillClock : public LineClock {
 public:
  TimePoint Now() const override { return now_; }
  void Advance(std::chrono::steady_clock::duration by) { now_ += by; }

 private:
  TimePoint now_ = TimePoint(std::chrono::hours(1));
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_LINE_FAKE_LINE_CLOCK_H_
