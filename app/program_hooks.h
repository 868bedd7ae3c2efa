// Start-up's hooks as both desktop programs fill them: the app's runtime on the app-data folder,
// monitoring over the shell's device, and every command body on the shared command context. The
// program adds its platform's device (`hooks.shell->device`) before it runs the builder: the
// Windows sensor and overlay in selk-app.exe, the script sensor and the GTK overlay on Linux.
#pragma once

#include "app/startup.h"

namespace selk::app {

StartupHooks program_startup_hooks();

}  // namespace selk::app
