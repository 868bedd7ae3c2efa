// Running a program to its end: by full path, its arguments handed over one by one, standard
// input from the null device or from a given text, standard output and standard error each read
// to its end on its own (a child filling one pipe never blocks on the other), no console window,
// the caller's environment and folder, and a time limit after which the program and every process
// it started are killed.
//
// Windows: CreateProcessW with the command line of `windows_command_line`, CREATE_NO_WINDOW, the
// child in a job object that the time limit terminates; the child inherits its three standard
// handles and no other handle of this process (an explicit handle list). POSIX: posix_spawn, the child
// leading a process group of its own that the time limit kills.
//
// Errors: "{program}: {system's sentence}" when it cannot be started (a program that is not there
// included); "{program}: did not finish within {n} s; stopped" (code word `timed_out`, n the limit
// in whole seconds, at least 1) past the time limit. A program that ran gives its exit code, nonzero
// ones included: the caller decides what they mean. Any thread; runs block the calling thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace selk::base {

struct ProcessSpec {
  std::string program;  // a full path: nothing is looked up through PATH
  std::vector<std::string> args;
  std::optional<std::string> stdin_text;  // none: the null device
  int64_t time_limit_ms = 120'000;
};

struct ProcessOutcome {
  // Windows: the process's exit code as the system gives it (0xC0000005 for an access violation).
  // POSIX: the exit status, or 128 + the signal that ended it.
  uint32_t exit_code = 0;
  std::string out;  // bytes as written
  std::string err;

  friend bool operator==(const ProcessOutcome&, const ProcessOutcome&) = default;
};

inline constexpr std::string_view kProcessTimedOutCode = "timed_out";
inline bool is_process_timed_out(const Error& error) { return error.code() == kProcessTimedOutCode; }

[[nodiscard]] Result<ProcessOutcome> run_process(const ProcessSpec& spec);

// "{program}: did not finish within {n} s; stopped", with the code word above.
Error process_timed_out(std::string_view program, int64_t time_limit_ms);

// The one command line that Windows process creation takes: the program between double quotes
// (nothing escaped inside), then per argument a blank and the argument: unchanged when it is not
// empty and holds no blank, tab, line feed, vertical tab or double quote; otherwise between double
// quotes, a run of n backslashes before a double quote written as 2n + 1 backslashes and the quote,
// a run of n backslashes at the end as 2n, any other run unchanged. Pure.
std::string windows_command_line(std::string_view program, std::span<const std::string> args);

}  // namespace selk::base
