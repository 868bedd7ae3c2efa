// The one question the gate asks about access schedules: is one of them open now, in the PC's
// local time. The guardian's state holds one implementation; tests hand the gate a fake.
//
// Thread: called with the guardian state's lock held; implementations keep no state of their own
// that needs another lock.
#pragma once

#include <cstdint>
#include <vector>

#include "vantle/config/access_settings.h"

namespace selk::guardian {

class ScheduleClock {
 public:
  virtual ~ScheduleClock() = default;
  // True when at least one schedule's weekly window contains `now_ms` (Unix epoch milliseconds).
  // No side effects; never fails (what cannot be decided is not open).
  virtual bool schedule_open(const std::vector<vantle::AccessSchedule>& schedules, int64_t now_ms) const = 0;
};

}  // namespace selk::guardian
