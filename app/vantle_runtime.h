// Start-up's view of the app's runtime object (vantle::Vantle): opened once on the app-data folder
// and made the process's current runtime.
#pragma once

#include <memory>
#include <string>

#include "app/startup.h"
#include "vantle/runtime/vantle.h"

namespace selk::app {

// The options the app opens its runtime with: its own judge, on-device model steps and preview
// encoder, the system's clock, sleeps and data protection.
vantle::VantleOptions app_vantle_options();

// Opens the runtime with `app_vantle_options()` on `app_data_dir`, stores it as the process's current one, and gives start-up's
// view of it.
std::shared_ptr<ShellRuntime> open_vantle_runtime(const std::string& app_data_dir);

}  // namespace selk::app
