#ifndef FOLIO_PLATFORM_RUNTIME_CLOCK_H_
#define FOLIO_PLATFORM_RUNTIME_CLOCK_H_

#include "base/calendar_date.h"

namespace folio {

/// Today's date, injectable so that tests fix it.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual CalendarDate Today() = 0;
};

/// The system's local date.
class SystemClock : public Clock {
 public:
  CalendarDate Today() override;
};

}  // namespace folio

#endif  // FOLIO_PLATFORM_RUNTIME_CLOCK_H_
