// The registry and adapter readers of the Windows protections (WindowsSystem) over Win32:
// RegGetValueW under HKEY_LOCAL_MACHINE and GetAdaptersAddresses. Every failure reads as nothing.
#pragma once

#include <memory>

#include "guardian/common/platform/windows_system.h"

namespace selk::guardian {

std::unique_ptr<WindowsSystem> new_win32_system();

}  // namespace selk::guardian
