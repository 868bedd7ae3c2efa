#include <windows.h>

#include "base/os/uptime.h"

namespace selk::base::os {

int64_t milliseconds_since_boot() { return static_cast<int64_t>(GetTickCount64()); }

}  // namespace selk::base::os
