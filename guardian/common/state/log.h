// The guardian's log: one line per message, "{UTC stamp} selk-guardian: {message}", on standard
// error. The service makes guardian.log in its log folder its standard error at start-up
// (open_guardian_log); development runs and console commands leave standard error as it is.
//
// Every message is written as one line whatever it holds: its control characters are escaped at
// the writer (log_safe), so a text that came from a peer, a tool or a file can never start a line
// of its own.
//
// The log stays bounded while the guardian runs: a message repeated word for word is written at
// most kLogRepeatsWritten times a minute and then counted, its count written as "repeated {n}
// more times within 60 s: {message}" once its minute is over (with the next line logged after
// that); and the service's guardian.log, once past kLogRotateBytes, becomes guardian.log.old
// (replacing the older copy) and is begun anew.
//
// The log never receives a secret: callers never pass the gate key, a ticket, a device token or a
// password in a message (the log folder is readable by administrators).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "guardian/common/state/paths.h"

namespace selk::guardian {

// A log holding more than this many bytes is moved aside as guardian.log.old.
inline constexpr uint64_t kLogRotateBytes = 5 * 1024 * 1024;
inline constexpr size_t kLogRepeatsWritten = 10;

// How the log is kept bounded; tests make the bounds small.
struct LogBounds {
  size_t repeats_written = kLogRepeatsWritten;  // identical messages written per window
  int64_t window_ms = 60'000;
  uint64_t file_bytes = kLogRotateBytes;  // the service's log file, before it is moved aside
};

// A text as it may enter a log line: control characters as \n, \r, \t or \u00XX.
std::string log_safe(std::string_view text);

// What to write for each message so that repeats stay bounded. Not thread-safe: log_line holds the
// process's standard-error lock around it.
class LogRepeats {
 public:
  explicit LogRepeats(LogBounds bounds = {}) : bounds_(bounds) {}
  // The messages to write at `now_ms` for `message` (already escaped): first the counts of
  // messages whose window has closed, then the message itself unless it is a repeat past the
  // limit. Empty when nothing is to be written.
  std::vector<std::string> admit(std::string message, int64_t now_ms);
  // Forgets every message seen, counts not yet written included.
  void forget() { seen_.clear(); }

 private:
  struct Seen {
    int64_t since_ms = 0;
    uint64_t order = 0;
    size_t written = 0;
    uint64_t left_out = 0;
  };
  void close_windows(int64_t now_ms, std::vector<std::string>& out);
  LogBounds bounds_;
  uint64_t next_order_ = 0;
  std::unordered_map<std::string, Seen> seen_;
};

// The current UTC time as "%Y-%m-%dT%H:%M:%SZ" (whole seconds), for example 2026-03-01T08:15:42Z.
std::string log_timestamp();

// The stamp of an instant in Unix epoch milliseconds (negative values read as 1970-01-01T00:00:00Z).
std::string format_log_timestamp(int64_t epoch_ms);

// The line for `message` at `stamp`, newline included, the message escaped with log_safe.
std::string format_log_line(std::string_view stamp, std::string_view message);

// Forgets the repeats log_line has seen. For tests: the cases of one test program share the
// process's log, so a line that earlier cases wrote past the limit would be held back from the next.
void forget_log_repeats();

// Writes one line to standard error, unless it is a repeat past the limit. Callable from any
// thread: each line is written whole under one process-wide lock, so lines of different threads
// never interleave. A line that cannot be written (a full disk) is dropped; the guardian goes on.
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
// the rest of the run; from then on the file is moved aside again whenever a line takes it past
// `bounds.file_bytes`. Never fails: when the file cannot be opened, lines keep going to the
// standard error the process had. Call it before other threads log.
void open_guardian_log(const GuardianPaths& paths, LogBounds bounds = {});

}  // namespace selk::guardian
