// Local time for the access schedules: the offset of the PC's local time from UTC at a given
// instant (the operating system's answer, in local_time_posix.cc / local_time_win.cc), the
// portable reading of Windows-style yearly time-zone rules behind the Windows answer, and the
// civil-calendar arithmetic the schedule test needs.
//
// GCC 12 has no chrono time zones; these few functions are all the schedules use.
// Pure functions apart from the system's time-zone settings; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "base/calendar.h"

namespace selk::base {

using base::kDayMs;

// Local time minus UTC at the instant `utc_ms` (Unix epoch milliseconds), in milliseconds, by the
// system's time-zone rules for that instant's year; none when the system cannot give them.
std::optional<int64_t> local_utc_offset_ms(int64_t utc_ms);

// The question above as the schedule test asks it, so that tests can hand it another zone.
using UtcOffsetFn = std::function<std::optional<int64_t>(int64_t utc_ms)>;

// One yearly change of the clocks, in the form Windows gives it (SYSTEMTIME of a time-zone
// rule): `month` 0 means the zone has no such change. With `year` 0 the change is on the `day`-th
// `day_of_week` (0 Sunday) of the month, 5 meaning the last; otherwise on that date of `year`.
// The time of day is in the local time in force before the change.
struct ZoneTransition {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t day_of_week = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
};

// A zone's rules for one year, as GetTimeZoneInformationForYear gives them: UTC = local + bias;
// standard time adds `standard_bias`, daylight-saving time `daylight_bias` (minutes).
struct ZoneRules {
  int32_t bias_min = 0;
  int32_t standard_bias_min = 0;
  int32_t daylight_bias_min = 0;
  ZoneTransition standard_date;  // back to standard time
  ZoneTransition daylight_date;  // on to daylight-saving time
};

// Local minus UTC in milliseconds at `utc_ms` under `rules`, the rules of `year`. A zone without
// daylight-saving time (either month 0) is always at its standard offset; where daylight-saving
// time spans the new year (the southern hemisphere) it runs from its start to the year's end and
// from the year's start to its end.
int64_t utc_offset_from_rules(const ZoneRules& rules, int year, int64_t utc_ms);

// The calendar arithmetic lives in base/calendar.h.
using base::civil_from_days;
using base::CivilDate;
using base::days_from_civil;
using base::weekday_of_days;

// The instant at which the clocks of a zone show `local_ms` (local wall time counted like epoch
// milliseconds): the one instant when that time occurs once, the earlier when it occurs twice,
// none when it is skipped by a change or the offsets cannot be had.
std::optional<int64_t> local_to_utc(const UtcOffsetFn& offset, int64_t local_ms);

}  // namespace selk::base
