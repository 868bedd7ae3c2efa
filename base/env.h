// The process environment.
//
// Safe to call from any thread as long as no thread changes the environment meanwhile (the
// project never does after start-up).
#pragma once

#include <optional>
#include <string>

namespace selk::base {

// The value of the environment variable `name` as UTF-8 text; nothing when it is absent or its
// value is not valid text (ill-formed UTF-8 on POSIX, ill-formed UTF-16 on Windows). An empty value
// is a value.
std::optional<std::string> env_var(const std::string& name);

}  // namespace selk::base
