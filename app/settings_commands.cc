#include "app/settings_commands.h"

#include "vantle/config/settings_view.h"
#include "vantle/runtime/vantle.h"

namespace selk::app {

void add_settings_commands(CommandBodies& bodies, std::shared_ptr<Shell> shell) {
  bodies.set("vantle_config_get", [shell](CommandCall&) -> base::Result<base::json::Value> {
    std::shared_ptr<vantle::Vantle> v = shell->vantle();
    if (!v) return base::Error(std::string(vantle::kNotOpenText));
    return vantle::vantle_config_view(v->config());
  });
}

}  // namespace selk::app
