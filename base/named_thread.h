// A thread with a name the system's tools show (a debugger, `top -H`, Process Explorer), for the
// app's long-lived activities ("selk-monitor", ...). The name is set from inside the new thread
// before `body` runs; a name the system refuses (too long, not representable) leaves the thread
// unnamed and runs it all the same. Linux keeps the first 15 bytes.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "base/result.h"

namespace selk::base {

// Starts `body` on a new thread named `name`. Fails only when the system cannot start a thread,
// with "cannot start thread {name}: {reason}".
[[nodiscard]] Result<std::thread> start_named_thread(std::string name, std::function<void()> body);

// Names the calling thread (the platform file's one call).
void set_current_thread_name(const std::string& name);

}  // namespace selk::base
