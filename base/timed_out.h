// The one code word of every operation that ended because its time limit passed: socket calls, local
// pipes and HTTP exchanges alike, so a caller asks one function whatever carried the bytes.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace selk::base {

inline constexpr std::string_view kTimedOutCode = "timed_out";

inline bool is_timed_out(const Error& error) { return error.code() == kTimedOutCode; }

// "{operation}: timed out", the sentence of sockets and local pipes.
inline Error timed_out_error(std::string_view operation) {
  return Error(std::string(kTimedOutCode), std::string(operation) + ": timed out");
}

}  // namespace selk::base
