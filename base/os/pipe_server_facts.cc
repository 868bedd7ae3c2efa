#include "base/os/pipe_server_facts.h"

#include <utility>

namespace selk::base {

PipePeerFacts pipe_server_facts(ProcessInspector& inspector, uint32_t pid, std::optional<uint32_t> session) {
  PipePeerFacts facts;
  facts.pid = pid;
  facts.session = session;
  facts.endpoint_private = true;
  Result<ProcessIdentity> identity = identify_process(inspector, pid);
  if (!identity.ok()) return facts;
  facts.program = std::move(identity->image_path);
  facts.user = std::move(identity->token.sid);
  facts.system = identity->token.is_system;
  facts.elevated = identity->token.elevated;
  return facts;
}

}  // namespace selk::base
