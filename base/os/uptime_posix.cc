#include <time.h>

#include "base/os/uptime.h"

namespace selk::base::os {

int64_t milliseconds_since_boot() {
  timespec now{};
  if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) return 0;
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace selk::base::os
