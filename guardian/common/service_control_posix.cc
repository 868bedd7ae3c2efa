#include "guardian/common/service_control.h"

namespace selk::guardian {

bool service_manager_available() { return false; }
std::shared_ptr<void> hold_service_manager() { return nullptr; }
uint32_t service_state() { return kServiceStateNone; }
std::optional<uint32_t> service_process_id() { return std::nullopt; }
base::Result<bool> service_exists() { return false; }
base::Status start_guardian_service() { return base::Error(std::string(kNoServiceManager)); }
std::optional<std::string> read_service_sddl() { return std::nullopt; }
base::Status set_service_sddl(std::string_view) { return base::Error(std::string(kNoServiceManager)); }
base::Result<std::string> register_with_service_manager(const GuardianServiceInfo&) {
  return base::Error(std::string(kNoServiceManager));
}

}  // namespace selk::guardian
