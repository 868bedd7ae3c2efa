// Questions to the service control manager about the guardian's service "SelkGuardian", for the
// console commands: whether it exists, its state and its DACL. A failed system call of the
// service layer reads "IO error in winapi call".
//
// Thread: any.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "guardian/common/console/console_system.h"

namespace selk::guardian {

// Manager opened for connecting, the service for querying its status: true when it opens, false on
// ERROR_SERVICE_DOES_NOT_EXIST, the service layer's error otherwise.
[[nodiscard]] base::Result<bool> service_exists();
// QueryServiceStatusEx's current state when it is 1 to 7; none on any failure, a missing service
// included.
std::optional<ServiceState> service_state();
// The service's DACL (DACL_SECURITY_INFORMATION) as SDDL, revision 1; a null text reads as empty;
// none on any failure.
std::optional<std::string> read_service_sddl();

}  // namespace selk::guardian
