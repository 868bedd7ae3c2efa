#include "app/platform/linux/dev_runtime.h"

#include "app/guardian_commands.h"
#include "app/model_commands.h"
#include "app/vantle_runtime.h"

namespace selk::app::linux_form {

StartupHooks dev_startup_hooks() {
  StartupHooks hooks;
  hooks.open_runtime = open_vantle_runtime;
  add_model_commands(hooks.bodies);
  add_guardian_commands(hooks.bodies);
  // Monitoring from the shell (the device and the event sink) is not part of this build yet.
  hooks.start_monitoring = [](std::shared_ptr<App>) -> base::Status { return base::ok_status(); };
  return hooks;
}

}  // namespace selk::app::linux_form
