// Start-up's view of the app's runtime object (vantle::Vantle): opened once on the app-data folder
// and made the process's current runtime.
#pragma once

#include <memory>
#include <string>

#include "app/startup.h"

namespace selk::app {

// Opens the runtime on `app_data_dir`, stores it as the process's current one, and gives start-up's
// view of it.
std::shared_ptr<ShellRuntime> open_vantle_runtime(const std::string& app_data_dir);

}  // namespace selk::app
