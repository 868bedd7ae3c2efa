// Where the console commands look for a running guardian, in this order: the endpoint the
// environment names (SELK_GUARDIAN_ENDPOINT, as the app takes it), the socket or pipe a
// development run under `--root` named in its pipe-name.txt, then the installed guardian's pipe.
// What was looked at is kept, so that a command nothing answers can say where it looked.
//
// Thread: the console's main thread (it reads the environment and one small file).
#pragma once

#include <optional>
#include <string>

#include "guardian/common/state/paths.h"

namespace selk::guardian {

struct ConsoleEndpoint {
  std::string endpoint;
  // Named by the environment or a development run rather than the installation: its server is
  // checked as the app checks an endpoint the environment names (a selk-guardian of this user).
  bool outside_installation = false;
  // "SELK_GUARDIAN_ENDPOINT (not set), {root}/pipe-name.txt (missing), the installed guardian's
  // pipe {name}" and the like, up to the one taken.
  std::string looked_at;
};

// `environment` is SELK_GUARDIAN_ENDPOINT's value (none or blank: not set); `paths.root` is the
// value of --root (empty: none). A pipe-name.txt that cannot be read or is blank is passed over.
ConsoleEndpoint console_endpoint(const GuardianPaths& paths, const std::optional<std::string>& environment);

// console_endpoint with this process's environment.
ConsoleEndpoint console_endpoint(const GuardianPaths& paths);

}  // namespace selk::guardian
