#include "app/platform/linux/dev_runtime.h"

#include "app/dev_sensor.h"
#include "app/platform/linux/dev_enforcer.h"
#include "app/program_hooks.h"
#include "vantle/runtime/vantle.h"

namespace selk::app::linux_form {

StartupHooks dev_startup_hooks() {
  StartupHooks hooks = program_startup_hooks();
  std::weak_ptr<Shell> weak = hooks.shell;
  // The script can wait for the person to dismiss a cover; the overlay counts the dismissals.
  auto dismissals = std::make_shared<DismissalCount>();
  hooks.shell->device.sensor = [weak, dismissals](bool keystrokes) -> std::unique_ptr<vantle::Sensor> {
    auto shell = weak.lock();
    std::shared_ptr<vantle::Vantle> v = shell ? shell->vantle() : nullptr;
    const std::string dir = v ? v->data_dir() : std::string(".");
    return open_dev_sensor(
        dir + "/dev-sensor.jsonl", base::SystemClock::instance(), keystrokes,
        [weak](std::string_view line) {
          if (auto s = weak.lock()) s->log(line);
        },
        dismissals);
  };
  hooks.shell->device.enforcer = [dismissals] { return make_dev_enforcer(dismissals); };
  return hooks;
}

}  // namespace selk::app::linux_form
