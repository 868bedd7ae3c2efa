// The weekly access windows on the PC's local clock: whether one is open now, until when, and when
// the next one starts. The app's local gate and the guardian's gate both decide with it.
//
// A window starts on its local day at its local hour and minute and lasts its minutes of real
// time, so it may run past midnight and from Saturday into Sunday. A start the clocks skip (going
// forward) opens nothing that day; one that occurs twice (going back) takes the earlier instant. A
// weekday below 0 is every day, above 6 never; an hour of 24 or more or a minute of 60 or more
// never opens and is never upcoming. Anything that cannot be decided (a time outside the calendar
// years 1 to 9999, offsets the system cannot give) is closed with no times.
//
// Pure apart from the offset function; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/local_time.h"
#include "vantle/config/access_settings.h"

namespace selk::vantle {

struct ScheduleStatus {
  bool open = false;
  // Open: the earliest upcoming start, if any. Closed: the next window's start.
  std::optional<std::int64_t> next_start_ms;
  // Open: the latest end among the open windows. Closed: the next window's end.
  std::optional<std::int64_t> next_end_ms;

  friend bool operator==(const ScheduleStatus&, const ScheduleStatus&) = default;
};

// Looks at the fifteen local days from a week before today to a week after, in the zone whose
// offsets `offset` gives.
[[nodiscard]] ScheduleStatus schedule_window_open(const base::UtcOffsetFn& offset,
                                                  const std::vector<AccessSchedule>& schedules,
                                                  std::int64_t now_ms);

}  // namespace selk::vantle
