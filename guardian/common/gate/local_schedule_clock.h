// The schedule test on the PC's local time zone: a weekly window starts on its local day at its
// local hour and minute and lasts its minutes of real time, so it may run past midnight and past
// Saturday into Sunday; a start that the clocks skip (going forward) opens no window that day, a
// start that occurs twice (going back) opens at the earlier one.
//
// Anything that cannot be decided (a time that is no calendar date of the years 1 to 9999, rules
// the system cannot give) is not open: the gate stays closed.
//
// Thread: any; it keeps no state beside its offset function.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "guardian/common/gate/local_time.h"
#include "guardian/common/gate/schedule_clock.h"

namespace selk::guardian {

// True when a schedule's window contains `now_ms` in the zone whose offsets `offset` gives. A
// weekday below 0 is every day, above 6 never; an hour of 24 or more or a minute of 60 or more
// never opens.
bool schedule_open_in_zone(const UtcOffsetFn& offset, const std::vector<vantle::AccessSchedule>& schedules,
                           int64_t now_ms);

class LocalScheduleClock final : public ScheduleClock {
 public:
  // The system's local time zone unless tests give another.
  explicit LocalScheduleClock(UtcOffsetFn offset = local_utc_offset_ms) : offset_(std::move(offset)) {}
  bool schedule_open(const std::vector<vantle::AccessSchedule>& schedules, int64_t now_ms) const override {
    return schedule_open_in_zone(offset_, schedules, now_ms);
  }

 private:
  UtcOffsetFn offset_;
};

}  // namespace selk::guardian
