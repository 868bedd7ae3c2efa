// What a client end of a local pipe learns of the process that serves it, from the process id and
// session the connection reports and from the process itself as far as the client may open it.
//
// A standard user may not open a service's process or its token (Windows answers "Access is
// denied" to both, since a LocalSystem service grants them to SYSTEM and administrators alone), so
// such a server keeps its id and session and nothing more: no program, no user, `system` false.
// Who it is then is for the service manager to say (vantle/guardian_client/server_check.h asks it);
// its facts are never guessed here.
//
// Any thread; nothing is shared.
#pragma once

#include <cstdint>
#include <optional>

#include "base/os/local_pipe.h"
#include "base/os/process_identity.h"

namespace selk::base {

// The server `pid` in `session` (none where the system has no sessions), its program and token
// from `inspector` when it opens; always marks the endpoint private (a pipe's name cannot be
// planted by another user the way a socket's folder can).
PipePeerFacts pipe_server_facts(ProcessInspector& inspector, uint32_t pid, std::optional<uint32_t> session);

}  // namespace selk::base
