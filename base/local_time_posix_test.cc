#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "base/local_time.h"

namespace selk::base {
namespace {

// The system's own zone rules, with the zone set through TZ for the test's duration.
TEST(LocalTimePosixTest, FollowsTheSystemZone) {
  if (access("/usr/share/zoneinfo/Europe/Berlin", R_OK) != 0) GTEST_SKIP() << "no time-zone data";
  const char* before = getenv("TZ");
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  const int64_t jan = days_from_civil(2026, 1, 15) * kDayMs;
  const int64_t jul = days_from_civil(2026, 7, 1) * kDayMs;
  const int64_t forward = days_from_civil(2026, 3, 29) * kDayMs + 3'600'000;  // 01:00 UTC
  EXPECT_EQ(local_utc_offset_ms(jan), 3'600'000);
  EXPECT_EQ(local_utc_offset_ms(jul), 7'200'000);
  EXPECT_EQ(local_utc_offset_ms(forward - 1), 3'600'000);
  EXPECT_EQ(local_utc_offset_ms(forward), 7'200'000);
  if (saved) {
    setenv("TZ", saved->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace selk::base
