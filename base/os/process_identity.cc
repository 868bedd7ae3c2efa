#include "base/os/process_identity.h"

namespace selk::base {

Result<ProcessIdentity> identify_process(ProcessInspector& inspector, uint32_t pid) {
  SELK_ASSIGN_OR_RETURN(std::unique_ptr<InspectedProcess> process, inspector.open(pid));
  ProcessIdentity identity;
  SELK_ASSIGN_OR_RETURN(identity.image_path, process->image_path());
  SELK_ASSIGN_OR_RETURN(identity.token, process->token_identity());
  return identity;
}

}  // namespace selk::base
