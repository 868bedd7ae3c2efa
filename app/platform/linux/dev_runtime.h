// Start-up's hooks in the Linux programs: the app's runtime on the app-data folder.
#pragma once

#include "app/startup.h"

namespace selk::app::linux_form {

StartupHooks dev_startup_hooks();

}  // namespace selk::app::linux_form
