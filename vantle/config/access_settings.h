// How the access gate may be opened: which unlock methods are on, the delay and window of delayed
// access, and the weekly schedules. The guardian holds the same records in its own gate file.
//
// No secrets here (the password and pass-sentence records are in password_record.h). Plain values;
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/codec.h"

namespace selk::vantle {

// One weekly window of scheduled access, in the PC's local wall-clock time. Reading a stored record
// checks only the widths of the types; the access configuration keeps hour 0-23, minute 0-59 and
// duration 1-1440, and the gate's check never opens a window with an hour of 24 or more or a minute
// of 60 or more.
struct AccessSchedule {
  int8_t weekday = 0;  // 0 Sunday ... 6 Saturday; any negative value: every day
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint32_t duration_mins = 0;  // may run past midnight

  friend bool operator==(const AccessSchedule&, const AccessSchedule&) = default;
};

struct AccessSettings {
  bool password_enabled = true;
  bool sentence_enabled = false;
  bool delayed_enabled = false;
  uint64_t delay_mins = 120;  // wait of a delayed-access request before it may open the gate
  uint64_t window_mins = 5;   // how long after the delay the request may still open it
  bool scheduled_enabled = false;
  std::vector<AccessSchedule> schedules;

  friend bool operator==(const AccessSettings&, const AccessSettings&) = default;
};

// The limits both programs keep access settings within.
inline constexpr uint64_t kMaxDelayMins = 43'200;
inline constexpr uint64_t kMaxWindowMins = 1'440;
inline constexpr uint32_t kMaxScheduleMins = 1'440;
inline constexpr size_t kMaxSchedules = 20;

// Whether a schedule has weekday −1 to 6, hour 0 to 23, minute 0 to 59 and 1 to 1,440 minutes.
bool schedule_in_limits(const AccessSchedule& schedule);

// `settings` within the limits, the one rule for the app's store and the guardian's gate: delay 0 →
// 120, above 43,200 → 43,200; window 0 → 5, above 1,440 → 1,440; schedules kept only when in
// limits, then the first 20 of them. Pure.
AccessSettings limit_access_settings(AccessSettings settings);

// ---- JSON forms --------------------------------------------------------------------------------
// Reading: an AccessSchedule needs every key; AccessSettings none. Keys matched exactly, unknown
// keys skipped, integers refused outside their width, the array form by field order. Writing: every
// field in declaration order.

namespace json = base::json;

constexpr auto json_record(json::Tag<AccessSchedule>) {
  return json::record<AccessSchedule>("AccessSchedule", json::required("weekday", &AccessSchedule::weekday),
                                      json::required("hour", &AccessSchedule::hour),
                                      json::required("minute", &AccessSchedule::minute),
                                      json::required("duration_mins", &AccessSchedule::duration_mins));
}

constexpr auto json_record(json::Tag<AccessSettings>) {
  return json::record<AccessSettings>(
      "AccessSettings", json::defaulted("password_enabled", &AccessSettings::password_enabled),
      json::defaulted("sentence_enabled", &AccessSettings::sentence_enabled),
      json::defaulted("delayed_enabled", &AccessSettings::delayed_enabled),
      json::defaulted("delay_mins", &AccessSettings::delay_mins),
      json::defaulted("window_mins", &AccessSettings::window_mins),
      json::defaulted("scheduled_enabled", &AccessSettings::scheduled_enabled),
      json::defaulted("schedules", &AccessSettings::schedules));
}

}  // namespace selk::vantle
