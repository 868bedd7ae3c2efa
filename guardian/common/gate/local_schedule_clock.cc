#include "guardian/common/gate/local_schedule_clock.h"

#include "vantle/config/schedule_window.h"

namespace selk::guardian {

bool schedule_open_in_zone(const UtcOffsetFn& offset, const std::vector<vantle::AccessSchedule>& schedules,
                           int64_t now_ms) {
  return vantle::schedule_window_open(offset, schedules, now_ms).open;
}

}  // namespace selk::guardian
