#include "app/platform/windows/session.h"

namespace selk::app::platform {

ServiceState service_state_from_status(std::uint32_t current_state) {
  // The service manager's numbering of SERVICE_STATUS.dwCurrentState.
  switch (current_state) {
    case 2:  // start pending
    case 5:  // continue pending
      return ServiceState::kStarting;
    case 4:
      return ServiceState::kRunning;
    case 1:  // stopped
    case 3:  // stop pending
    case 6:  // pause pending
    case 7:  // paused
      return ServiceState::kNotRunning;
    default:
      return ServiceState::kUnknown;
  }
}

}  // namespace selk::app::platform
