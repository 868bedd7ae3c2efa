// What any local user may learn of a Windows service from the service manager: the process that
// runs it, the command line it was registered with and the account it runs as. Interactive users
// hold the rights to ask this (query status, query configuration) in the default service
// descriptor and in the guardian's hardened one, while the service's process and token are closed
// to them; so this, not the process, is how a standard user's program recognises a service.
//
// POSIX has no service manager: every service is unknown.
//
// Any thread; nothing is kept open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace selk::base {

struct ServiceFacts {
  uint32_t pid = 0;          // the running service's process; 0 when it does not run
  std::string command_line;  // the registered image path, as stored
  std::string account;       // the account it runs as, as stored ("LocalSystem")

  friend bool operator==(const ServiceFacts&, const ServiceFacts&) = default;
};

// The service `name`; none when the manager does not know it (and always on POSIX). Failures of
// the manager are "{call}: {system sentence}" (OpenSCManager, OpenService, QueryServiceStatusEx,
// QueryServiceConfig).
[[nodiscard]] Result<std::optional<ServiceFacts>> query_service(std::string_view name);

// The program of a registered command line: the part inside the leading double quotes, or, when it
// does not start with one, everything before the first blank. Empty for an empty line or an
// opening quote that is never closed.
std::string program_of_command_line(std::string_view command_line);

}  // namespace selk::base
