#include "guardian/common/gate/local_schedule_clock.h"

namespace selk::guardian {
namespace {

// 0001-01-01 and 10000-01-01 as days since 1970: the calendar dates the test takes.
const int64_t kFirstDay = days_from_civil(1, 1, 1);
const int64_t kEndDay = days_from_civil(10000, 1, 1);

}  // namespace

bool schedule_open_in_zone(const UtcOffsetFn& offset, const std::vector<vantle::AccessSchedule>& schedules,
                           int64_t now_ms) {
  if (schedules.empty()) return false;
  // Days are checked with room for a week either side, so the arithmetic below stays in range.
  const int64_t utc_day = now_ms / kDayMs - ((now_ms % kDayMs < 0) ? 1 : 0);
  if (utc_day < kFirstDay + 8 || utc_day >= kEndDay - 8) return false;
  const std::optional<int64_t> now_offset = offset(now_ms);
  if (!now_offset || *now_offset <= -kDayMs || *now_offset >= kDayMs) return false;
  const int64_t local_ms = now_ms + *now_offset;
  const int64_t today = local_ms / kDayMs - ((local_ms % kDayMs < 0) ? 1 : 0);

  for (const vantle::AccessSchedule& s : schedules) {
    if (s.hour >= 24 || s.minute >= 60 || s.weekday > 6) continue;
    for (int64_t day = today - 7; day <= today + 7; ++day) {
      if (s.weekday >= 0 && weekday_of_days(day) != s.weekday) continue;
      const int64_t local_start = day * kDayMs + (s.hour * 60LL + s.minute) * 60'000;
      const std::optional<int64_t> start = local_to_utc(offset, local_start);
      if (!start) continue;
      if (now_ms >= *start && now_ms - *start < static_cast<int64_t>(s.duration_mins) * 60'000) return true;
    }
  }
  return false;
}

}  // namespace selk::guardian
