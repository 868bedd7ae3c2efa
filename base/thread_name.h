// Names the calling thread for debuggers, crash reports and process listings ("selk-guardian-client",
// "selk-monitor", ...). POSIX keeps the first 15 bytes; Windows the whole name. Failure is silent:
// a name is a help, never a condition of running.
#pragma once

#include <string_view>

namespace selk::base {

void set_current_thread_name(std::string_view name);

}  // namespace selk::base
