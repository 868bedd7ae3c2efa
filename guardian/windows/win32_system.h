// The registry, adapter and folder readers of the Windows protections (WindowsSystem) over Win32:
// RegGetValueW under HKEY_LOCAL_MACHINE, GetAdaptersAddresses, GetNamedSecurityInfoW; every failed
// read reads as nothing. The folder changes: CreateDirectoryW with the descriptor, and
// SetNamedSecurityInfoW with the owner and a protected DACL.
#pragma once

#include <memory>

#include "guardian/common/platform/windows_system.h"

namespace selk::guardian {

std::unique_ptr<WindowsSystem> new_win32_system();

}  // namespace selk::guardian
