// Start-up's hooks in the Linux programs: the app's runtime on the app-data folder, the
// development device (the script sensor on dev-sensor.jsonl in that folder and the GTK overlay),
// and the monitor's commands.
#pragma once

#include "app/startup.h"

namespace selk::app::linux_form {

StartupHooks dev_startup_hooks();

}  // namespace selk::app::linux_form
