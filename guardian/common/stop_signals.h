// The process-wide flags that end a guardian run, and the console handler of a development run.
//
// Both flags are only ever set, never cleared, within a process. Any thread, and a signal or
// console-event handler, may set them; the guardian's loops poll them.
#pragma once

#include <atomic>

#include "base/result.h"

namespace selk::guardian {

// STOP_REQUESTED: system shutdown through the service control handler, or any console event in a
// development run.
std::atomic<bool>& stop_requested();
// RESTART_REQUESTED: set before an upgrade restart; read by the service entry after the run.
std::atomic<bool>& restart_requested();

// The console events a development run reacts to.
enum class ConsoleEvent { kInterrupt, kBreak, kClose, kLogoff, kShutdown };

// Sets STOP_REQUESTED (an atomic exchange, nothing else) and reports the event handled.
bool console_ctrl_handler(ConsoleEvent event);

// Routes every console event to console_ctrl_handler: on Windows Ctrl+C, Ctrl+Break, closing the
// console, log-off and shutdown (SetConsoleCtrlHandler); on POSIX their counterparts SIGINT,
// SIGQUIT, SIGHUP and SIGTERM. Failure: the system's error text. Main thread, once.
[[nodiscard]] base::Status install_console_ctrl_handler();

}  // namespace selk::guardian
