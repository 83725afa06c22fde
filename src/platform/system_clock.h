// SPDX-License-Identifier: MIT
// The PC's clock on Linux: the local time of the system clock.
#pragma once

#include "console/clock.h"

namespace picktune {

class SystemClock : public Clock {
 public:
  // Reads the local time now; hundredths are the nanoseconds cut down.
  ClockReading now() override;
};

}  // namespace picktune
