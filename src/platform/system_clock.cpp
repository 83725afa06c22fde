// SPDX-License-Identifier: MIT
#include "platform/system_clock.h"

#include <time.h>

namespace picktune {

ClockReading SystemClock::now() {
  timespec stamp{};
  clock_gettime(CLOCK_REALTIME, &stamp);
  tm local{};
  localtime_r(&stamp.tv_sec, &local);
  ClockReading reading;
  reading.year = local.tm_year + 1900;
  reading.month = local.tm_mon + 1;
  reading.day = local.tm_mday;
  reading.hour = local.tm_hour;
  reading.minute = local.tm_min;
  // A leap second (60) shows as 59, as the PC's clock never counts one.
  reading.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  reading.hundredths = static_cast<int>(stamp.tv_nsec / 10'000'000);
  return reading;
}

}  // namespace picktune
