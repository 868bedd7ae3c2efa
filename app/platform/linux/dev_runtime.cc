#include "app/platform/linux/dev_runtime.h"

#include "app/dev_sensor.h"
#include "app/monitor_commands.h"
#include "app/monitoring.h"
#include "app/platform/linux/dev_enforcer.h"
#include "app/settings_commands.h"
#include "app/vantle_runtime.h"
#include "vantle/runtime/vantle.h"

namespace selk::app::linux_form {

StartupHooks dev_startup_hooks() {
  StartupHooks hooks;
  hooks.open_runtime = open_vantle_runtime;
  std::weak_ptr<Shell> weak = hooks.shell;
  hooks.shell->device.sensor = [weak](bool keystrokes) -> std::unique_ptr<vantle::Sensor> {
    auto shell = weak.lock();
    std::shared_ptr<vantle::Vantle> v = shell ? shell->vantle() : nullptr;
    const std::string dir = v ? v->data_dir() : std::string(".");
    return open_dev_sensor(dir + "/dev-sensor.jsonl", base::SystemClock::instance(), keystrokes,
                           [weak](std::string_view line) {
                             if (auto s = weak.lock()) s->log(line);
                           });
  };
  hooks.shell->device.enforcer = make_dev_enforcer;
  hooks.start_monitoring = [weak](std::shared_ptr<App> app) -> base::Status {
    auto shell = weak.lock();
    if (!shell) return base::ok_status();
    return start_monitoring(std::move(app), shell);
  };
  add_monitor_commands(hooks.bodies, hooks.shell);
  add_settings_commands(hooks.bodies, hooks.shell);
  return hooks;
}

}  // namespace selk::app::linux_form
