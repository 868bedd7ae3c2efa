// Whether the process serving a guardian endpoint may be told the app's secrets (passwords, new
// secrets in the clear, the administrator password of Lockdown, the device token) and be believed
// about tickets. Checked on every connection, before anything is written to it.
//
// When a guardian is installed, every endpoint must be served by the installed service: session 0,
// the system account, the installed program. Only when none is installed may an endpoint that the
// environment named be served by a development guardian: a program named selk-guardian (or
// selk-guardian.exe) running as this user or as the system account, behind an endpoint that only
// its owner could have created. The default endpoint without an installed guardian needs the
// service's own facts too (session 0, the system account, a selk-guardian program).
//
// The service's facts come from either of two sources. The server's own process and token, when
// this process may open them (an administrator, Wine, POSIX's root). Or, as for every standard
// user on Windows, whose requests to open a LocalSystem service's process are denied, the service
// manager: the SelkGuardian service runs as LocalSystem with the installed (or a selk-guardian)
// program, and the pipe's server process is the service's process. A server in another session or
// with another process id is refused either way.
//
// Refusals, `path` being the endpoint:
//   "cannot tell who serves {path}: {error}"
//   "{path} is served from session {session}, not by the Selk service; not talking to it"
//   "{path} is served by {program}, not by the Selk service; not talking to it"
//
// Pure function of its arguments; any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/os/local_pipe.h"
#include "base/os/service_query.h"
#include "base/result.h"

namespace selk::vantle {

struct ServerCheckInput {
  std::string endpoint;
  bool from_environment = false;                 // named by SELK_GUARDIAN_ENDPOINT
  std::optional<std::string> installed_program;  // the installed guardian's full path, when installed
  std::string own_user;                          // this process's user, in PipePeerFacts::user's form
  std::optional<base::ServiceFacts> service;     // the service manager's SelkGuardian, when it has one
};

// The service whose process may serve the guardian's endpoints.
inline constexpr std::string_view kGuardianServiceName = "SelkGuardian";

[[nodiscard]] base::Status check_guardian_server(const ServerCheckInput& input,
                                                 const base::Result<base::PipePeerFacts>& facts);

// The check a client applies to each new connection; tests put in one that accepts their fake.
using ServerPolicy =
    std::function<base::Status(const std::string& endpoint, const base::Result<base::PipePeerFacts>&)>;

// The real rule for this process: the installation as `installed_program` says, the endpoint's
// source as `from_environment` says, this process's user, and the service manager's SelkGuardian
// asked anew at each check (a restarted service has a new process); a manager that cannot be asked
// counts as one without the service.
ServerPolicy real_server_policy(std::optional<std::string> installed_program, bool from_environment);

// Whether two paths name one file the way the platform compares them (Windows: ASCII letters in
// either case, "\" and "/" alike, a "\\?\" prefix and a trailing separator ignored; POSIX: equal
// bytes).
bool same_program_path(std::string_view a, std::string_view b);

}  // namespace selk::vantle
