// Civil-calendar arithmetic on the proleptic Gregorian calendar, counted in days since 1970-01-01
// (a Thursday), and the UTC time stamp the programs write into logs and files. GCC 12's <chrono>
// has no calendar conversions to lean on. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace selk::base {

inline constexpr int64_t kDayMs = 86'400'000;

struct CivilDate {
  int64_t year;
  unsigned month;  // 1 to 12
  unsigned day;    // 1 to 31
};

// Days since 1970-01-01 of a date (month 1 to 12, day 1 to 31; out-of-range days roll over), and
// back. Exact over the whole int64 range of years the arithmetic does not overflow.
int64_t days_from_civil(int64_t year, unsigned month, unsigned day);
CivilDate civil_from_days(int64_t days);

// 0 Sunday to 6 Saturday for a day count since 1970-01-01.
int weekday_of_days(int64_t days);

// "YYYY-MM-DDTHH:MM:SSZ" for the instant `epoch_ms` in UTC, the seconds cut; an instant before
// 1970 is written as 1970-01-01T00:00:00Z.
std::string utc_timestamp(int64_t epoch_ms);

}  // namespace selk::base
