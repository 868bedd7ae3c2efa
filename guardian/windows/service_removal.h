// Deleting the guardian's service from the service control manager, for uninstall.
#pragma once

#include "base/result.h"

namespace selk::guardian {

// Opens the manager for connecting and the service "SelkGuardian" for deletion, and deletes it.
// Any failing call gives "delete SelkGuardian: IO error in winapi call".
[[nodiscard]] base::Status delete_guardian_service();

}  // namespace selk::guardian
