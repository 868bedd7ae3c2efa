#include "base/os/service_query.h"

namespace selk::base {

std::string program_of_command_line(std::string_view command_line) {
  if (command_line.empty()) return std::string();
  if (command_line.front() == '"') {
    const size_t close = command_line.find('"', 1);
    if (close == std::string_view::npos) return std::string();
    return std::string(command_line.substr(1, close - 1));
  }
  return std::string(command_line.substr(0, command_line.find(' ')));
}

}  // namespace selk::base
