#include "app/builder_registrations.h"

namespace selk::app {

base::Status start_built_app(const std::shared_ptr<App>& app, const BuilderRegistrations& reg,
                             const std::function<void()>& show_windows,
                             const std::function<void(std::shared_ptr<App>)>& on_started) {
  for (const auto& [name, setup] : reg.plugins) {
    if (!setup(*app).ok()) return base::Error("valid plugin");
  }
  show_windows();
  if (reg.setup) {
    base::Status s = reg.setup(app);
    if (!s.ok()) return base::Error("error encountered during setup hook: " + s.error().message());
  }
  if (on_started) on_started(app);
  return base::ok_status();
}

}  // namespace selk::app
