#include <windows.h>

#include "base/local_time.h"

namespace selk::base {
namespace {

ZoneTransition transition(const SYSTEMTIME& t) {
  return {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

}  // namespace

std::optional<int64_t> local_utc_offset_ms(int64_t utc_ms) {
  const int64_t days = utc_ms / kDayMs - ((utc_ms % kDayMs < 0) ? 1 : 0);
  const int64_t year = civil_from_days(days).year;
  // The years a SYSTEMTIME can name.
  if (year < 1601 || year > 30827) return std::nullopt;
  TIME_ZONE_INFORMATION tzi{};
  if (!GetTimeZoneInformationForYear(static_cast<USHORT>(year), nullptr, &tzi)) return std::nullopt;
  ZoneRules rules;
  rules.bias_min = tzi.Bias;
  rules.standard_bias_min = tzi.StandardBias;
  rules.daylight_bias_min = tzi.DaylightBias;
  rules.standard_date = transition(tzi.StandardDate);
  rules.daylight_date = transition(tzi.DaylightDate);
  return utc_offset_from_rules(rules, static_cast<int>(year), utc_ms);
}

}  // namespace selk::base
