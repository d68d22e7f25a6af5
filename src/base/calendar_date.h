/*
 * A plain date whose weekday is stored beside it, not worked out from it.
 */
#ifndef FOLIO_BASE_CALENDAR_DATE_H_
#define FOLIO_BASE_CALENDAR_DATE_H_

namespace folio {

struct CalendarDate {
  int year = 1980;
  int month = 1;        // 1-12
  int day = 1;          // 1-31
  int day_of_week = 2;  // 0 = Sunday
};

}  // namespace folio

#endif  // FOLIO_BASE_CALENDAR_DATE_H_
