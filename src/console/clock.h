// SPDX-License-Identifier: MIT
// The system clock as the menu reads it: one fresh reading per use.
#pragma once

namespace picktune {

// One reading of the clock, local time.
struct ClockReading {
  int year = 1980;
  int month = 1;       // 1 to 12
  int day = 1;         // 1 to 31
  int hour = 0;        // 0 to 23
  int minute = 0;      // 0 to 59
  int second = 0;      // 0 to 59
  int hundredths = 0;  // 0 to 99
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Reads the clock afresh.
  virtual ClockReading now() = 0;
};

}  // namespace picktune
