// SPDX-License-Identifier: MIT
#include "dos/local_times.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

namespace picktune {
namespace {

// Sets TZ for the test's life and puts the old value back.
class ZoneFor {
 public:
  explicit ZoneFor(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ZoneFor(const ZoneFor&) = delete;
  ZoneFor& operator=(const ZoneFor&) = delete;
  ~ZoneFor() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

std::tm expected_at(std::time_t moment) {
  std::tm local{};
  localtime_r(&moment, &local);
  return local;
}

// Compares the fields a listing shows, and the seconds.
::testing::AssertionResult same_as_localtime(LocalTimes& times, std::time_t moment) {
  const std::tm expected = expected_at(moment);
  const std::tm& got = times.of(moment);
  if (got.tm_year == expected.tm_year && got.tm_mon == expected.tm_mon &&
      got.tm_mday == expected.tm_mday && got.tm_hour == expected.tm_hour &&
      got.tm_min == expected.tm_min && got.tm_sec == expected.tm_sec) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "at " << moment << ": " << got.tm_year << "-" << got.tm_mon << "-" << got.tm_mday << " "
         << got.tm_hour << ":" << got.tm_min << ":" << got.tm_sec << " instead of "
         << expected.tm_year << "-" << expected.tm_mon << "-" << expected.tm_mday << " "
         << expected.tm_hour << ":" << expected.tm_min << ":" << expected.tm_sec;
}

TEST(LocalTimes, AgreeWithLocaltimeAcrossDaylightSavingChangesAndCenturies) {
  // Zones with daylight saving on the hour, at half past (Lord Howe Island
  // moves its clocks by 30 minutes), a half-hour offset, and leap seconds.
  for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                           "Asia/Kolkata", "right/Europe/Berlin", "UTC"}) {
    if (std::string(zone) != "UTC" &&
        !std::filesystem::exists(std::filesystem::path("/usr/share/zoneinfo") / zone)) {
      continue;
    }
    SCOPED_TRACE(zone);
    const ZoneFor set(zone);
    LocalTimes times;
    int failures = 0;
    const auto check = [&](std::time_t moment) {
      const ::testing::AssertionResult same = same_as_localtime(times, moment);
      EXPECT_TRUE(same);
      return static_cast<bool>(same);
    };
    // 1890 to 2140 in uneven steps, so every hour and minute comes up.
    for (std::int64_t moment = -2524521600; moment < 5364662400 && failures < 5;
         moment += 86400 * 3 + 3600 * 5 + 60 * 7 + 11) {
      failures += !check(moment);
    }
    // Every 97 seconds through the days around the changes of 2021 (and of
    // 2016, with its leap second at the end of the year).
    for (const std::int64_t around : {1616893200LL, 1635642000LL, 1615705200LL, 1636264800LL,
                                      1617462000LL, 1633188600LL, 1483228800LL}) {
      for (std::int64_t moment = around - 86400; moment < around + 86400 && failures < 5;
           moment += 97) {
        failures += !check(moment);
      }
      // And each second of the hours on both sides.
      for (std::int64_t moment = around - 3700; moment < around + 3700 && failures < 5; ++moment) {
        failures += !check(moment);
      }
    }
  }
}

TEST(LocalTimes, MomentsLocaltimeCannotConvertGiveWhatItLeaves) {
  const ZoneFor set("Europe/Berlin");
  LocalTimes times;
  for (const std::time_t moment :
       {std::numeric_limits<std::time_t>::max(), std::numeric_limits<std::time_t>::min(),
        std::numeric_limits<std::time_t>::max() - 3600 * 24 * 3}) {
    EXPECT_TRUE(same_as_localtime(times, moment));
  }
}

}  // namespace
}  // namespace picktune
