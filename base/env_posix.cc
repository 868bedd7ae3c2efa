#include <cstdlib>

#include "base/env.h"
#include "base/utf8.h"

namespace selk::base {

std::optional<std::string> env_var(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace selk::base
