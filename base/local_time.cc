#include "base/local_time.h"

#include <algorithm>

namespace selk::base {
namespace {

unsigned days_in_month(int64_t year, unsigned month) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The local wall time of a transition in `year`, counted like epoch milliseconds; none for a
// rule that cannot be a date.
std::optional<int64_t> transition_local_ms(const ZoneTransition& t, int year) {
  if (t.month < 1 || t.month > 12 || t.hour > 23 || t.minute > 59 || t.second > 59 || t.milliseconds > 999)
    return std::nullopt;
  const int64_t y = t.year != 0 ? t.year : year;
  unsigned day = t.day;
  if (t.year == 0) {
    if (t.day < 1 || t.day > 5 || t.day_of_week > 6) return std::nullopt;
    const int first_weekday = weekday_of_days(days_from_civil(y, t.month, 1));
    unsigned first = 1 + static_cast<unsigned>((t.day_of_week - first_weekday + 7) % 7);
    day = first + 7 * (t.day - 1);
    while (day > days_in_month(y, t.month)) day -= 7;  // 5: the last one
  } else if (day < 1 || day > days_in_month(y, t.month)) {
    return std::nullopt;
  }
  return days_from_civil(y, t.month, day) * kDayMs + (t.hour * 3600 + t.minute * 60 + t.second) * 1000LL +
         t.milliseconds;
}

}  // namespace

int64_t utc_offset_from_rules(const ZoneRules& rules, int year, int64_t utc_ms) {
  const int64_t standard = -static_cast<int64_t>(rules.bias_min + rules.standard_bias_min) * 60'000;
  const int64_t daylight = -static_cast<int64_t>(rules.bias_min + rules.daylight_bias_min) * 60'000;
  if (rules.daylight_date.month == 0 || rules.standard_date.month == 0) return standard;
  const auto start_local = transition_local_ms(rules.daylight_date, year);
  const auto end_local = transition_local_ms(rules.standard_date, year);
  if (!start_local || !end_local) return standard;
  // The start is given in standard time, the end in daylight-saving time.
  const int64_t start = *start_local - standard;
  const int64_t end = *end_local - daylight;
  const bool in_daylight =
      start < end ? (utc_ms >= start && utc_ms < end) : (utc_ms >= start || utc_ms < end);
  return in_daylight ? daylight : standard;
}

std::optional<int64_t> local_to_utc(const UtcOffsetFn& offset, int64_t local_ms) {
  // Offsets lie within a day of zero and change at most once around any local time, so the
  // offsets in force a day either side, and at the time itself, are the only candidates.
  std::optional<int64_t> best;
  for (int64_t probe : {local_ms - kDayMs, local_ms, local_ms + kDayMs}) {
    const std::optional<int64_t> candidate = offset(probe);
    if (!candidate) return std::nullopt;
    const int64_t instant = local_ms - *candidate;
    const std::optional<int64_t> actual = offset(instant);
    if (!actual) return std::nullopt;
    if (*actual == *candidate && (!best || instant < *best)) best = instant;
  }
  return best;
}

}  // namespace selk::base
