// Start-up's hooks in the Linux programs: the shared program hooks (app/program_hooks.h) with the
// development device: the script sensor on dev-sensor.jsonl in the app-data folder and the GTK
// overlay.
#pragma once

#include "app/startup.h"

namespace selk::app::linux_form {

StartupHooks dev_startup_hooks();

}  // namespace selk::app::linux_form
