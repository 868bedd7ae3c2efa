#include "vantle/config/schedule_window.h"

#include <gtest/gtest.h>

namespace selk::vantle {
namespace {

constexpr std::int64_t kMin = 60'000, kHour = 3'600'000;

std::int64_t utc(std::int64_t y, unsigned mo, unsigned d, int h, int mi) {
  return base::days_from_civil(y, mo, d) * base::kDayMs + (h * 60LL + mi) * kMin;
}

const base::UtcOffsetFn kUtc = [](std::int64_t) -> std::optional<std::int64_t> { return 0; };
// Central European time: UTC+1, UTC+2 from the last Sunday of March 02:00 to the last Sunday of
// October 03:00.
const base::ZoneRules kCentralEurope{-60, 0, -60, {0, 10, 0, 5, 3, 0, 0}, {0, 3, 0, 5, 2, 0, 0}};
const base::UtcOffsetFn kCet = [](std::int64_t utc_ms) -> std::optional<std::int64_t> {
  const std::int64_t day = utc_ms / base::kDayMs - ((utc_ms % base::kDayMs < 0) ? 1 : 0);
  return base::utc_offset_from_rules(kCentralEurope, static_cast<int>(base::civil_from_days(day).year),
                                     utc_ms);
};

TEST(ScheduleWindow, OpenEndAndNext) {
  // 2026-03-04 is a Wednesday (weekday 3).
  struct Case {
    const char* name;
    std::vector<AccessSchedule> schedules;
    std::int64_t now;
    ScheduleStatus expected;
  } cases[] = {
      {"empty list", {}, utc(2026, 3, 4, 12, 0), {false, std::nullopt, std::nullopt}},
      {"every day from 22:00 for 3 h, at 00:30",
       {{-1, 22, 0, 180}},
       utc(2026, 3, 4, 0, 30),
       {true, utc(2026, 3, 4, 22, 0), utc(2026, 3, 4, 1, 0)}},
      {"overlapping windows end at the later end",
       {{3, 9, 0, 120}, {-1, 10, 0, 30}},
       utc(2026, 3, 4, 10, 15),
       {true, utc(2026, 3, 5, 10, 0), utc(2026, 3, 4, 11, 0)}},
      {"closed: the earliest next start, with its end",
       {{5, 8, 0, 60}, {4, 20, 0, 10}, {-1, 23, 0, 5}},
       utc(2026, 3, 4, 21, 0),
       {false, utc(2026, 3, 4, 23, 0), utc(2026, 3, 4, 23, 5)}},
      {"the end itself is closed",
       {{3, 9, 0, 60}},
       utc(2026, 3, 4, 10, 0),
       {false, utc(2026, 3, 11, 9, 0), utc(2026, 3, 11, 10, 0)}},
      {"hour 24 never opens nor comes",
       {{-1, 24, 0, 600}},
       utc(2026, 3, 4, 0, 30),
       {false, std::nullopt, std::nullopt}},
      {"minute 60 never opens",
       {{-1, 10, 60, 600}},
       utc(2026, 3, 4, 11, 30),
       {false, std::nullopt, std::nullopt}},
      {"weekday 7 never opens",
       {{7, 10, 0, 600}},
       utc(2026, 3, 4, 11, 30),
       {false, std::nullopt, std::nullopt}},
      {"Saturday night into Sunday",
       {{6, 23, 0, 120}},
       utc(2026, 3, 8, 0, 30),
       {true, utc(2026, 3, 14, 23, 0), utc(2026, 3, 8, 1, 0)}},
  };
  for (const Case& c : cases) EXPECT_EQ(schedule_window_open(kUtc, c.schedules, c.now), c.expected) << c.name;
}

TEST(ScheduleWindow, DaylightSavingChanges) {
  // 2026-03-29: clocks go from 02:00 to 03:00 local. A 02:30 start does not exist that day.
  const std::vector<AccessSchedule> skipped = {{0, 2, 30, 60}};
  const ScheduleStatus forward = schedule_window_open(kCet, skipped, utc(2026, 3, 29, 1, 0));  // 03:00 local
  EXPECT_FALSE(forward.open);
  EXPECT_EQ(forward.next_start_ms, utc(2026, 4, 5, 0, 30)) << "next Sunday, 02:30 summer time";

  // 2026-10-25: 02:30 local happens twice (UTC 00:30 and 01:30); the earlier one opens.
  const std::vector<AccessSchedule> repeated = {{0, 2, 30, 30}};
  EXPECT_TRUE(schedule_window_open(kCet, repeated, utc(2026, 10, 25, 0, 45)).open);
  EXPECT_FALSE(schedule_window_open(kCet, repeated, utc(2026, 10, 25, 1, 45)).open);
  // A window keeps real minutes across the change: 01:00 local for 3 h is 3 h of real time.
  const std::vector<AccessSchedule> across = {{0, 1, 0, 180}};
  EXPECT_EQ(schedule_window_open(kCet, across, utc(2026, 10, 25, 0, 0)).next_end_ms,
            utc(2026, 10, 24, 23, 0) + 3 * kHour);
}

TEST(ScheduleWindow, UndecidableIsClosed) {
  const base::UtcOffsetFn broken = [](std::int64_t) -> std::optional<std::int64_t> { return std::nullopt; };
  EXPECT_EQ(schedule_window_open(broken, {{-1, 0, 0, 1440}}, utc(2026, 3, 4, 12, 0)), ScheduleStatus{});
  EXPECT_EQ(schedule_window_open(kUtc, {{-1, 0, 0, 1440}}, utc(10000, 1, 1, 0, 0)), ScheduleStatus{});
}

}  // namespace
}  // namespace selk::vantle
