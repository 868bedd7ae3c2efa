#include "guardian/common/console/console_endpoint.h"

#include <cstdlib>

#include "base/files.h"
#include "base/path.h"
#include "base/unicode.h"

namespace selk::guardian {

ConsoleEndpoint console_endpoint(const GuardianPaths& paths, const std::optional<std::string>& environment) {
  ConsoleEndpoint found;
  if (environment && !base::trim_white_space(*environment).empty()) {
    found.endpoint = *environment;
    found.outside_installation = true;
    found.looked_at = "SELK_GUARDIAN_ENDPOINT";
    return found;
  }
  found.looked_at = "SELK_GUARDIAN_ENDPOINT (not set)";
  if (!paths.root.empty()) {
    const std::string file = base::join_path(paths.root, "pipe-name.txt");
    base::Result<std::string> named = base::read_file(file, 4096);
    const std::string name = named.ok() ? std::string(base::trim_white_space(*named)) : "";
    if (!name.empty()) {
      found.endpoint = name;
      found.outside_installation = true;
      found.looked_at += ", " + file;
      return found;
    }
    found.looked_at += ", " + file + (named.ok() ? " (empty)" : " (missing)");
  }
  found.endpoint = paths.pipe_name;
  found.looked_at += ", the installed guardian's pipe " + paths.pipe_name;
  return found;
}

ConsoleEndpoint console_endpoint(const GuardianPaths& paths) {
  const char* env = std::getenv("SELK_GUARDIAN_ENDPOINT");
  return console_endpoint(paths, env ? std::optional<std::string>(env) : std::nullopt);
}

}  // namespace selk::guardian
