// Start-up's view of the app's runtime object (vantle::Vantle): opened once on the app-data folder
// and made the process's current runtime.
#pragma once

#include <memory>
#include <string>

#include "app/startup.h"
#include "vantle/runtime/vantle.h"

namespace selk::app {

// The services the app opens its runtime with: its own judge, on-device model steps and preview
// encoder (the runtime's other options stay the system's own).
vantle::VantleServices app_vantle_services();

// Opens the runtime with `app_vantle_services()` on `app_data_dir`, stores it as the process's
// current one, and gives start-up's view of it.
std::shared_ptr<ShellRuntime> open_vantle_runtime(const std::string& app_data_dir);

}  // namespace selk::app
