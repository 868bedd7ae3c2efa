#include "vantle/config/schedule_window.h"

namespace selk::vantle {
namespace {

// 0001-01-01 and 10000-01-01 as days since 1970: the calendar dates the test takes.
const std::int64_t kFirstDay = base::days_from_civil(1, 1, 1);
const std::int64_t kEndDay = base::days_from_civil(10000, 1, 1);

std::int64_t floor_day(std::int64_t ms) { return ms / base::kDayMs - ((ms % base::kDayMs < 0) ? 1 : 0); }

}  // namespace

ScheduleStatus schedule_window_open(const base::UtcOffsetFn& offset,
                                    const std::vector<AccessSchedule>& schedules, std::int64_t now_ms) {
  ScheduleStatus out;
  if (schedules.empty()) return out;
  // Days are checked with room for a week either side, so the arithmetic below stays in range.
  const std::int64_t utc_day = floor_day(now_ms);
  if (utc_day < kFirstDay + 8 || utc_day >= kEndDay - 8) return out;
  const std::optional<std::int64_t> now_offset = offset(now_ms);
  if (!now_offset || *now_offset <= -base::kDayMs || *now_offset >= base::kDayMs) return out;
  const std::int64_t today = floor_day(now_ms + *now_offset);

  std::optional<std::int64_t> open_end, next_start, next_end;
  for (const AccessSchedule& s : schedules) {
    if (s.hour >= 24 || s.minute >= 60 || s.weekday > 6) continue;
    for (std::int64_t day = today - 7; day <= today + 7; ++day) {
      if (s.weekday >= 0 && base::weekday_of_days(day) != s.weekday) continue;
      const std::int64_t local_start = day * base::kDayMs + (s.hour * 60LL + s.minute) * 60'000;
      const std::optional<std::int64_t> start = base::local_to_utc(offset, local_start);
      if (!start) continue;
      const std::int64_t end = *start + static_cast<std::int64_t>(s.duration_mins) * 60'000;
      if (*start <= now_ms && now_ms < end) {
        if (!open_end || end > *open_end) open_end = end;
      } else if (now_ms < *start && (!next_start || *start < *next_start)) {
        next_start = *start;
        next_end = end;
      }
    }
  }
  if (open_end) {
    out.open = true;
    out.next_end_ms = open_end;
    out.next_start_ms = next_start;
  } else if (next_start) {
    out.next_start_ms = next_start;
    out.next_end_ms = next_end;
  }
  return out;
}

}  // namespace selk::vantle
