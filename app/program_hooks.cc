#include "app/program_hooks.h"

#include "app/commands/access_commands.h"
#include "app/commands/diagnostics_commands.h"
#include "app/commands/engine_commands.h"
#include "app/commands/guardian_commands.h"
#include "app/commands/household_commands.h"
#include "app/commands/mobile_commands.h"
#include "app/commands/model_commands.h"
#include "app/commands/monitor_commands.h"
#include "app/commands/settings_commands.h"
#include "app/monitoring.h"
#include "app/vantle_runtime.h"

namespace selk::app {

StartupHooks program_startup_hooks() {
  StartupHooks hooks;
  hooks.open_runtime = open_vantle_runtime;
  // The hooks live as long as the process; the shell's own members must not keep it alive.
  std::weak_ptr<Shell> weak = hooks.shell;
  hooks.start_monitoring = [weak](std::shared_ptr<App> app) -> base::Status {
    auto shell = weak.lock();
    if (!shell) return base::ok_status();
    return start_monitoring(std::move(app), shell);
  };
  add_monitor_commands(hooks.bodies, hooks.shell);

  CommandContext context;
  context.runtime = [weak] {
    auto shell = weak.lock();
    return shell ? shell->vantle() : nullptr;
  };
  context.refresh_tray = [weak](App& app) {
    if (auto shell = weak.lock()) refresh_tray(app, *shell);
  };
  context.log = [weak](std::string_view line) {
    if (auto shell = weak.lock()) shell->log(line);
  };
  add_settings_commands(hooks.bodies, context);
  add_access_commands(hooks.bodies, context);
  add_household_commands(hooks.bodies, context);
  add_diagnostics_commands(hooks.bodies, context);
  add_engine_commands(hooks.bodies, context);
  add_mobile_commands(hooks.bodies, context);
  add_model_commands(hooks.bodies, context);
  add_guardian_commands(hooks.bodies, context);
  return hooks;
}

}  // namespace selk::app
