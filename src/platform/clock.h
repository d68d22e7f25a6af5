#ifndef FOLIO_PLATFORM_CLOCK_H_
#define FOLIO_PLATFORM_CLOCK_H_

namespace folio {

struct CalendarDate {
  int year = 1980;
  int month = 1;        // 1-12
  int day = 1;          // 1-31
  int day_of_week = 2;  // 0 = Sunday
};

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

#endif  // FOLIO_PLATFORM_CLOCK_H_
