// SPDX-License-Identifier: MIT
#include "dos/local_times.h"

#include <limits>

namespace picktune {
namespace {

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The calendar fields of `seconds` counted from 1970-01-01 00:00 on the
// proleptic Gregorian calendar (days to year, month and day by the
// era-of-400-years method).
std::tm broken_down(std::int64_t seconds) {
  const std::int64_t days = floor_div(seconds, kDay);
  const std::int64_t in_day = seconds - days * kDay;
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t day_of_era = z - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t month_index = (5 * day_of_year + 2) / 153;  // 0 = March
  const std::int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const std::int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  std::tm fields{};
  fields.tm_year = static_cast<int>(year - 1900);
  fields.tm_mon = static_cast<int>(month - 1);
  fields.tm_mday = static_cast<int>(day);
  fields.tm_hour = static_cast<int>(in_day / kHour);
  fields.tm_min = static_cast<int>(in_day % kHour / 60);
  fields.tm_sec = static_cast<int>(in_day % 60);
  return fields;
}

bool same_fields(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
         a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

bool local_time(std::int64_t moment, std::tm& local) {
  const auto time = static_cast<std::time_t>(moment);
  local = std::tm{};
  return localtime_r(&time, &local) != nullptr;
}

}  // namespace

LocalTimes::Hour LocalTimes::hour_at(std::int64_t start) {
  Hour hour;
  std::tm first{};
  std::tm last{};
  if (local_time(start, first) && local_time(start + kHour - 1, last) &&
      first.tm_gmtoff == last.tm_gmtoff) {
    hour.offset = first.tm_gmtoff;
    hour.linear = same_fields(broken_down(start + hour.offset), first) &&
                  same_fields(broken_down(start + kHour - 1 + hour.offset), last);
  }
  return hour;
}

const std::tm& LocalTimes::of(std::time_t moment) {
  if (known_ && moment == moment_) {
    return local_;
  }
  moment_ = moment;
  known_ = true;
  const auto seconds = static_cast<std::int64_t>(moment);
  // Far from the ends of the range, where an hour's end and the offset fit.
  constexpr std::int64_t kMargin = 2 * kDay;
  if (seconds > std::numeric_limits<std::int64_t>::min() + kMargin &&
      seconds < std::numeric_limits<std::int64_t>::max() - kMargin) {
    const std::int64_t start = floor_div(seconds, kHour) * kHour;
    auto found = hours_.find(start);
    if (found == hours_.end()) {
      found = hours_.emplace(start, hour_at(start)).first;
    }
    if (found->second.linear) {
      local_ = broken_down(seconds + found->second.offset);
      return local_;
    }
  }
  // What localtime_r leaves when it fails is kept as it is: a listing shows
  // the same fields for such a time as ever.
  local_ = std::tm{};
  localtime_r(&moment, &local_);
  return local_;
}

}  // namespace picktune
