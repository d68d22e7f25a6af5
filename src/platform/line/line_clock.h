#ifndef FOLIO_PLATFORM_LINE_LINE_CLOCK_H_
#define FOLIO_PLATFORM_LINE_LINE_CLOCK_H_

#include <chrono>

namespace folio {

/// The time by which a caller's line keeps its cadence: when queued output is written and
/// when the line is looked at again. None stands for the system's steady clock; tests give
/// one that moves only when told, so that what the cadence does cannot depend on how the
/// machine happens to schedule them.
class LineClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~LineClock() = default;
  virtual TimePoint Now() const = 0;

  /// The time of `clock`, or of the steady clock when there is none.
  static TimePoint Read(const LineClock* clock) {
    return clock != nullptr ? clock->Now() : std::chrono::steady_clock::now();
  }
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_LINE_LINE_CLOCK_H_
