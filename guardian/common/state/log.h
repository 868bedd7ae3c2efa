// The guardian's log: one line per message, "{UTC stamp} selk-guardian: {message}", on standard
// error. The service makes guardian.log in its log folder its standard error at start-up
// (open_guardian_log); development runs and console commands leave standard error as it is.
//
// The log never receives a secret: callers never pass the gate key, a ticket, a device token or a
// password in a message (the log folder is readable by administrators).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "guardian/common/state/paths.h"

namespace selk::guardian {

// A log at start-up holding more than this many bytes is moved aside as guardian.log.old.
inline constexpr uint64_t kLogRotateBytes = 5 * 1024 * 1024;

// The current UTC time as "%Y-%m-%dT%H:%M:%SZ" (whole seconds), for example 2026-03-01T08:15:42Z.
std::string log_timestamp();

// The stamp of an instant in Unix epoch milliseconds (negative values read as 1970-01-01T00:00:00Z).
std::string format_log_timestamp(int64_t epoch_ms);

// The line for `message` at `stamp`, newline included. The message is kept as it is: nothing is
// escaped, a newline of its own stays.
std::string format_log_line(std::string_view stamp, std::string_view message);

// Writes one line to standard error. Callable from any thread: each line is written whole under one
// process-wide lock, so lines of different threads never interleave. A line that cannot be written
// (a full disk) is dropped; the guardian goes on.
void log_line(std::string_view message);

// The top of every guardian thread's body: runs `body`; an exception that leaves it is caught,
// logged as "{thread}: stopped on an error: {what}" and ends the thread quietly instead of the
// process (a lock it held is left poisoned, base/poisonable.h).
void run_thread_body(std::string_view thread, const std::function<void()>& body);

// When the file `log_path` holds more than kLogRotateBytes, renames it to guardian.log.old beside
// it (the name with the extension "log.old"), replacing an older one. Returns whether it did; a
// failed rename is ignored.
bool rotate_log_if_large(const std::string& log_path);

// Called once by the service after it has created its folders: rotates guardian.log in `logs_dir`
// when it is too large, then opens it for appending and makes it the process's standard error for
// the rest of the run. Never fails: when the file cannot be opened, lines keep going to the
// standard error the process had. Call it before other threads log.
void open_guardian_log(const GuardianPaths& paths);

}  // namespace selk::guardian
