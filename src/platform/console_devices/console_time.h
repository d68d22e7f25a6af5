#ifndef FOLIO_PLATFORM_CONSOLE_DEVICES_CONSOLE_TIME_H_
#define FOLIO_PLATFORM_CONSOLE_DEVICES_CONSOLE_TIME_H_

#include <cstdint>

namespace folio {

/// Milliseconds of a monotonic clock, cheap enough to read at every console write.
int64_t CoarseNowMs();

/// Sleeps `milliseconds` of real time, signals or not.
void SleepMs(int milliseconds);

}  // namespace folio

#endif  // FOLIO_PLATFORM_CONSOLE_DEVICES_CONSOLE_TIME_H_
