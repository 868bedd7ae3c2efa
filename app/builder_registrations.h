// What a platform form's builder keeps from its registration calls until its app runs, and the
// start-up order every form follows once its app is built. The forms (GTK, Win32) differ only in
// how they make windows and run their event loop; what is registered, and the order in which it
// is started, is the same for both.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/framework.h"

namespace selk::app {

struct BuilderRegistrations {
  std::vector<std::pair<std::string, std::function<base::Status(App&)>>> plugins;
  std::vector<std::shared_ptr<void>> managed;
  std::function<void(Window&, WindowEvent&)> window_handler;
  std::function<base::Status(std::shared_ptr<App>)> setup;
  CommandHandlerFn handler;

  // Hands a window's event to the registered handler; without one the event stays as it came (a
  // close request then closes). Event-loop thread.
  void window_event(Window& window, WindowEvent& event) const {
    if (window_handler) window_handler(window, event);
  }
};

// A Builder whose registration calls fill a BuilderRegistrations (a later call of one kind
// replaces the earlier, but plugins and managed state add up); the form adds run().
class RegisteringBuilder : public Builder {
 public:
  void plugin(std::string name, std::function<base::Status(App&)> setup) override {
    reg_.plugins.emplace_back(std::move(name), std::move(setup));
  }
  void manage(std::shared_ptr<void> state) override { reg_.managed.push_back(std::move(state)); }
  void on_window_event(std::function<void(Window&, WindowEvent&)> handler) override {
    reg_.window_handler = std::move(handler);
  }
  void setup(std::function<base::Status(std::shared_ptr<App>)> hook) override {
    reg_.setup = std::move(hook);
  }
  void invoke_handler(CommandHandlerFn handler) override { reg_.handler = std::move(handler); }

 protected:
  // The registrations so far, for the form's app to own; the builder keeps none.
  BuilderRegistrations take_registrations() { return std::exchange(reg_, {}); }

 private:
  BuilderRegistrations reg_;
};

// Starts a built app: each plugin's set-up in order ("valid plugin" at the first that fails, and
// nothing after it runs), then `show_windows`, then the set-up hook when one is registered ("error
// encountered during setup hook: {its message}"), then `on_started` when given. Event-loop thread.
[[nodiscard]] base::Status start_built_app(const std::shared_ptr<App>& app, const BuilderRegistrations& reg,
                                           const std::function<void()>& show_windows,
                                           const std::function<void(std::shared_ptr<App>)>& on_started);

}  // namespace selk::app
