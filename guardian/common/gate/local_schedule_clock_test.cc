#include "guardian/common/gate/local_schedule_clock.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace selk::guardian {
namespace {

using vantle::AccessSchedule;

// An instant given as a UTC date and time.
int64_t utc(int64_t y, unsigned mo, unsigned d, int h, int mi, int s = 0, int ms = 0) {
  return days_from_civil(y, mo, d) * kDayMs + ((h * 60LL + mi) * 60 + s) * 1000 + ms;
}

// Central European time as Windows states it: UTC+1, UTC+2 from the last Sunday of March at 02:00
// to the last Sunday of October at 03:00.
const ZoneRules kCentralEurope{-60, 0, -60, {0, 10, 0, 5, 3, 0, 0}, {0, 3, 0, 5, 2, 0, 0}};
// Eastern Australia: UTC+10, UTC+11 from the first Sunday of October to the first Sunday of April.
const ZoneRules kEasternAustralia{-600, 0, -60, {0, 4, 0, 1, 3, 0, 0}, {0, 10, 0, 1, 2, 0, 0}};

UtcOffsetFn zone(const ZoneRules& rules) {
  return [rules](int64_t utc_ms) -> std::optional<int64_t> {
    const int64_t day = utc_ms / kDayMs - ((utc_ms % kDayMs < 0) ? 1 : 0);
    return utc_offset_from_rules(rules, static_cast<int>(civil_from_days(day).year), utc_ms);
  };
}

const UtcOffsetFn kUtc = [](int64_t) -> std::optional<int64_t> { return 0; };
constexpr int64_t kHour = 3'600'000;

TEST(LocalTimeTest, CivilDaysRoundTripAndWeekdays) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  EXPECT_EQ(weekday_of_days(0), 4) << "1970-01-01 was a Thursday";
  EXPECT_EQ(weekday_of_days(days_from_civil(2026, 3, 29)), 0);
  EXPECT_EQ(weekday_of_days(-1), 3);
  for (int64_t days : {-800'000LL, -1LL, 0LL, 59LL, 11'016LL, 2'932'896LL}) {
    CivilDate date = civil_from_days(days);
    EXPECT_EQ(days_from_civil(date.year, date.month, date.day), days) << days;
  }
}

TEST(LocalTimeTest, OffsetsFromWindowsStyleRules) {
  struct Case {
    const char* name;
    const ZoneRules* rules;
    int64_t at;
    int64_t offset;
  };
  const Case cases[] = {
      {"winter", &kCentralEurope, utc(2026, 1, 15, 12, 0), 1 * kHour},
      {"summer", &kCentralEurope, utc(2026, 7, 1, 12, 0), 2 * kHour},
      {"just before going forward", &kCentralEurope, utc(2026, 3, 29, 0, 59, 59, 999), 1 * kHour},
      {"going forward", &kCentralEurope, utc(2026, 3, 29, 1, 0), 2 * kHour},
      {"just before going back", &kCentralEurope, utc(2026, 10, 25, 0, 59, 59, 999), 2 * kHour},
      {"going back", &kCentralEurope, utc(2026, 10, 25, 1, 0), 1 * kHour},
      {"southern summer", &kEasternAustralia, utc(2026, 1, 15, 0, 0), 11 * kHour},
      {"southern winter", &kEasternAustralia, utc(2026, 7, 1, 0, 0), 10 * kHour},
  };
  for (const Case& c : cases) EXPECT_EQ(zone(*c.rules)(c.at), c.offset) << c.name;
  // Some zones change at 23:59:59.999 of a day rather than at midnight.
  const ZoneRules late{-60, 0, -60, {0, 10, 0, 5, 23, 59, 59, 999}, {0, 3, 0, 5, 23, 59, 59, 999}};
  EXPECT_EQ(zone(late)(utc(2026, 3, 29, 22, 59, 59, 998)), 1 * kHour);
  EXPECT_EQ(zone(late)(utc(2026, 3, 29, 22, 59, 59, 999)), 2 * kHour);
  ZoneRules fixed{300, 0, 0, {}, {}};
  EXPECT_EQ(utc_offset_from_rules(fixed, 2026, utc(2026, 7, 1, 0, 0)), -5 * kHour);
}

TEST(LocalTimeTest, LocalTimesThatAreSkippedOrRepeated) {
  const UtcOffsetFn cet = zone(kCentralEurope);
  const int64_t local_0230_forward = utc(2026, 3, 29, 2, 30);  // local wall time, counted like UTC
  EXPECT_EQ(local_to_utc(cet, local_0230_forward), std::nullopt);
  EXPECT_EQ(local_to_utc(cet, utc(2026, 3, 29, 1, 30)), utc(2026, 3, 29, 0, 30));
  EXPECT_EQ(local_to_utc(cet, utc(2026, 10, 25, 2, 30)), utc(2026, 10, 25, 0, 30)) << "the earlier of two";
  EXPECT_EQ(local_to_utc(cet, utc(2026, 7, 1, 9, 0)), utc(2026, 7, 1, 7, 0));
  const UtcOffsetFn broken = [](int64_t) -> std::optional<int64_t> { return std::nullopt; };
  EXPECT_EQ(local_to_utc(broken, 0), std::nullopt);
}

struct ScheduleCase {
  const char* name;
  AccessSchedule schedule;
  int64_t now;
  bool open;
};

TEST(LocalScheduleClockTest, WindowsInCentralEuropeanTime) {
  const ScheduleCase cases[] = {
      // Sunday 2026-03-08, winter time (UTC+1).
      {"sunday 9:00", {0, 9, 0, 30}, utc(2026, 3, 8, 8, 0), true},
      {"sunday 9:29:59.999", {0, 9, 0, 30}, utc(2026, 3, 8, 8, 29, 59, 999), true},
      {"sunday 9:30", {0, 9, 0, 30}, utc(2026, 3, 8, 8, 30), false},
      {"sunday 8:59:59.999", {0, 9, 0, 30}, utc(2026, 3, 8, 7, 59, 59, 999), false},
      {"monday 9:10", {0, 9, 0, 30}, utc(2026, 3, 9, 8, 10), false},
      {"every night past midnight", {-1, 23, 30, 60}, utc(2026, 3, 9, 23, 29, 59, 999), true},
      {"every night, its end", {-1, 23, 30, 60}, utc(2026, 3, 9, 23, 30), false},
      {"saturday night into sunday", {6, 23, 0, 120}, utc(2026, 3, 14, 23, 30), true},
      {"a day from monday noon, tuesday 11:59", {1, 12, 0, 1440}, utc(2026, 3, 10, 10, 59), true},
      {"a day from monday noon, tuesday 12:00", {1, 12, 0, 1440}, utc(2026, 3, 10, 11, 0), false},
      // 2026-03-29: the clocks go forward from 02:00 to 03:00.
      {"skipped start, after the gap", {-1, 2, 30, 60}, utc(2026, 3, 29, 1, 15), false},
      {"skipped start, the next day", {-1, 2, 30, 60}, utc(2026, 3, 30, 0, 45), true},
      {"skipped start, the day before", {-1, 2, 30, 60}, utc(2026, 3, 28, 1, 30), true},
      {"across the gap, last moment", {-1, 1, 30, 60}, utc(2026, 3, 29, 1, 29, 59, 999), true},
      {"across the gap, closed at 03:30", {-1, 1, 30, 60}, utc(2026, 3, 29, 1, 30), false},
      // 2026-10-25: the clocks go back from 03:00 to 02:00.
      {"repeated start, the first 02:30", {-1, 2, 30, 60}, utc(2026, 10, 25, 0, 30), true},
      {"repeated start, just before the second 02:30",
       {-1, 2, 30, 60},
       utc(2026, 10, 25, 1, 29, 59, 999),
       true},
      {"repeated start, the second 02:30", {-1, 2, 30, 60}, utc(2026, 10, 25, 1, 30), false},
      {"weekday 7", {7, 9, 0, 1440}, utc(2026, 3, 8, 9, 0), false},
      {"hour 24", {-1, 24, 0, 1440}, utc(2026, 3, 8, 9, 0), false},
      {"minute 60", {-1, 8, 60, 1440}, utc(2026, 3, 8, 9, 0), false},
      {"weekday below -1 is every day", {-5, 9, 0, 30}, utc(2026, 3, 9, 8, 0), true},
  };
  const LocalScheduleClock clock(zone(kCentralEurope));
  for (const ScheduleCase& c : cases) EXPECT_EQ(clock.schedule_open({c.schedule}, c.now), c.open) << c.name;
}

TEST(LocalScheduleClockTest, AnyOpenScheduleAnswersAndUndecidableIsClosed) {
  const LocalScheduleClock clock(kUtc);
  const int64_t sunday_nine = utc(2026, 3, 8, 9, 0);
  EXPECT_FALSE(clock.schedule_open({}, sunday_nine));
  EXPECT_TRUE(clock.schedule_open({{1, 9, 0, 30}, {0, 9, 0, 30}}, sunday_nine));
  EXPECT_FALSE(clock.schedule_open({{-1, 0, 0, 1440}}, std::numeric_limits<int64_t>::max()));
  EXPECT_FALSE(clock.schedule_open({{-1, 0, 0, 1440}}, std::numeric_limits<int64_t>::min()));
  const LocalScheduleClock no_rules([](int64_t) -> std::optional<int64_t> { return std::nullopt; });
  EXPECT_FALSE(no_rules.schedule_open({{-1, 0, 0, 1440}}, sunday_nine));
}

TEST(LocalTimeTest, SystemGivesAnOffsetForNow) {
  const int64_t now = utc(2026, 6, 1, 12, 0);
  auto offset = local_utc_offset_ms(now);
  ASSERT_TRUE(offset.has_value());
  EXPECT_LE(*offset, 14 * kHour);
  EXPECT_GE(*offset, -14 * kHour);
}

}  // namespace
}  // namespace selk::guardian
