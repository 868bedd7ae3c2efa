// How long the operating system has been running, one implementation per platform
// (uptime_posix.cc: CLOCK_BOOTTIME, counting suspended time; uptime_win.cc: GetTickCount64).
// Any thread.
#pragma once

#include <cstdint>

namespace selk::base::os {

// Milliseconds since the system started; never negative.
int64_t milliseconds_since_boot();

}  // namespace selk::base::os
