#include "app/platform/linux/dev_runtime.h"

#include <cstdio>

#include "app/access_commands.h"
#include "app/guardian_commands.h"
#include "app/model_commands.h"
#include "app/settings_commands.h"
#include "app/vantle_runtime.h"

namespace selk::app::linux_form {

StartupHooks dev_startup_hooks() {
  StartupHooks hooks;
  hooks.open_runtime = open_vantle_runtime;
  // Monitoring from the shell (the device and the event sink) is not part of this build yet.
  hooks.start_monitoring = [](std::shared_ptr<App>) -> base::Status { return base::ok_status(); };
  CommandContext context;
  context.log = [](std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
  };
  add_settings_commands(hooks.bodies, context);
  add_access_commands(hooks.bodies, context);
  add_model_commands(hooks.bodies, context);
  add_guardian_commands(hooks.bodies, context);
  return hooks;
}

}  // namespace selk::app::linux_form
