// SPDX-License-Identifier: MIT
// The local time of file times, for listings of many files.
//
// A listing shows every file's modification time as local time; asking the
// C library once per file costs more than everything else a line needs. The
// answer is exactly localtime_r's: the zone's offset from UTC is looked up
// once per hour of UTC time that the files fall in, and when it is the same
// at both ends of that hour (and the local times there are that far apart),
// the local time of every moment in the hour is the moment plus the offset,
// broken down by hand. An hour in which the zone changes its offset or its
// clock (a daylight-saving change that is not on the hour, a leap second)
// asks localtime_r for every moment instead.
#pragma once

#include <cstdint>
#include <ctime>
#include <unordered_map>

namespace picktune {

class LocalTimes {
 public:
  // The local time of `moment` as localtime_r gives it in its fields
  // tm_year, tm_mon, tm_mday, tm_hour, tm_min and tm_sec (the others are
  // not kept); for a moment it cannot convert, what localtime_r leaves in
  // a zeroed std::tm.
  const std::tm& of(std::time_t moment);

 private:
  struct Hour {
    bool linear = false;      // every moment of the hour is moment + offset
    std::int64_t offset = 0;  // seconds east of UTC
  };

  Hour hour_at(std::int64_t start);

  std::unordered_map<std::int64_t, Hour> hours_;
  std::time_t moment_ = 0;
  std::tm local_{};
  bool known_ = false;
};

}  // namespace picktune
