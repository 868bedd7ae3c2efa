#include "vantle/config/access_settings.h"

#include <algorithm>

namespace selk::vantle {

bool schedule_in_limits(const AccessSchedule& s) {
  return s.weekday >= -1 && s.weekday <= 6 && s.hour <= 23 && s.minute <= 59 && s.duration_mins >= 1 &&
         s.duration_mins <= kMaxScheduleMins;
}

AccessSettings limit_access_settings(AccessSettings settings) {
  if (settings.delay_mins == 0) settings.delay_mins = 120;
  settings.delay_mins = std::min(settings.delay_mins, kMaxDelayMins);
  if (settings.window_mins == 0) settings.window_mins = 5;
  settings.window_mins = std::min(settings.window_mins, kMaxWindowMins);
  std::erase_if(settings.schedules, [](const AccessSchedule& s) { return !schedule_in_limits(s); });
  if (settings.schedules.size() > kMaxSchedules) settings.schedules.resize(kMaxSchedules);
  return settings;
}

}  // namespace selk::vantle
