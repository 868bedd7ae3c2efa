// The guardian's log as tests read it: each line's message, without the stamp and the
// " selk-guardian: " before it (a line without that marker stays whole). Tests only.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace selk::guardian::testing {

inline std::vector<std::string> log_messages(std::string_view captured) {
  constexpr std::string_view kMarker = " selk-guardian: ";
  std::vector<std::string> out;
  size_t start = 0;
  while (start < captured.size()) {
    size_t end = captured.find('\n', start);
    if (end == std::string_view::npos) end = captured.size();
    const std::string_view line = captured.substr(start, end - start);
    const size_t at = line.find(kMarker);
    out.emplace_back(at == std::string_view::npos ? line : line.substr(at + kMarker.size()));
    start = end + 1;
  }
  return out;
}

// The messages written to stderr while `run` runs.
template <typename F>
std::vector<std::string> messages_logged_by(F&& run) {
  ::testing::internal::CaptureStderr();
  run();
  return log_messages(::testing::internal::GetCapturedStderr());
}

}  // namespace selk::guardian::testing
