#include "base/os/process.h"

#include <algorithm>

namespace selk::base {

Error process_timed_out(std::string_view program, int64_t time_limit_ms) {
  const int64_t seconds = std::max<int64_t>(1, time_limit_ms / 1000);
  return Error(std::string(kProcessTimedOutCode),
               std::string(program) + ": did not finish within " + std::to_string(seconds) + " s; stopped");
}

std::string windows_command_line(std::string_view program, std::span<const std::string> args) {
  std::string line;
  line.reserve(program.size() + 2);
  line += '"';
  line.append(program);
  line += '"';
  for (const std::string& arg : args) {
    line += ' ';
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
      line += arg;
      continue;
    }
    line += '"';
    size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      if (c == '"') {
        line.append(backslashes * 2 + 1, '\\');
      } else {
        line.append(backslashes, '\\');
      }
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

}  // namespace selk::base
