// The settings commands' bodies over the runtime. For now only `vantle_config_get`, which the
// front end reads first (it decides between the set-up wizard and Home).
#pragma once

#include <memory>

#include "app/command_handler.h"
#include "app/shell.h"

namespace selk::app {

// `vantle_config_get`: the settings view of the stored settings (vantle/config/settings_view.h),
// or "the Vantle is not open yet".
void add_settings_commands(CommandBodies& bodies, std::shared_ptr<Shell> shell);

}  // namespace selk::app
