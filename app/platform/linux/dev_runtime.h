// What start-up needs of the runtime, on the Linux programs: the settings store in the app-data
// folder. It stands in until the app's runtime object is part of the build; then the programs
// adapt that instead.
#pragma once

#include "app/startup.h"

namespace selk::app::linux_form {

StartupHooks dev_startup_hooks();

}  // namespace selk::app::linux_form
