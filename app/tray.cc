#include "app/tray.h"

#include <chrono>
#include <thread>

#include "base/os/thread.h"

namespace selk::app {

const std::vector<MenuEntry>& tray_menu() {
  static const std::vector<MenuEntry> menu = {
      MenuEntry::item("status", "Starting\u2026", false),
      MenuEntry::item("judge", "Judge: \u2014", false),
      MenuEntry::item("garden", "Not connected to a household", false),
      MenuEntry::separator(),
      MenuEntry::item("open", "Open Selk Vantle", true),
      MenuEntry::item("settings", "Settings\u2026", true),
      MenuEntry::separator(),
      MenuEntry::item("pause15", "Pause for 15 minutes", true),
      MenuEntry::item("pause60", "Pause for 1 hour", true),
      MenuEntry::item("resume", "Resume monitoring", false),
      MenuEntry::item("sync", "Check for updates now", false),
      MenuEntry::separator(),
      MenuEntry::item("quit", "Quit Selk Vantle", true),
  };
  return menu;
}

base::Status build_tray(std::shared_ptr<App> app, std::shared_ptr<TrayState> state,
                        std::function<void(std::string_view item_id)> on_menu) {
  TrayIconSpec spec;
  spec.id = "main";
  spec.tooltip = "Selk Vantle";
  spec.menu_on_left_click = true;
  spec.use_default_icon = true;
  spec.on_menu_event = std::move(on_menu);
  SELK_ASSIGN_OR_RETURN(std::vector<std::shared_ptr<MenuItem>> items, app->create_tray(spec, tray_menu()));
  {
    std::array<std::shared_ptr<MenuItem>, 8> kept;
    bool complete = true;
    for (std::size_t k = 0; k < kTrayKeptItems.size(); ++k) {
      for (const auto& item : items) {
        if (item && item->id() == kTrayKeptItems[k]) kept[k] = item;
      }
      complete = complete && kept[k] != nullptr;
    }
    std::lock_guard<std::mutex> lock(state->mu);
    if (complete) state->items = std::move(kept);
  }
  refresh_tray(*app, *state);
  auto refresher = base::start_thread("selk-tray", 0, [app, state] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(5));
      refresh_tray(*app, *state);
    }
  });
  (void)refresher;  // detached when dropped; without it the tray is refreshed only on events
  return base::ok_status();
}

void refresh_tray(App&, TrayState& state) {
  std::lock_guard<std::mutex> lock(state.mu);
  if (!state.items) return;
}

void show_main_window(App& app, std::optional<std::string> route) {
  if (Window* w = app.window("main")) {
    (void)w->show();
    (void)w->unminimize();
    (void)w->set_focus();
  }
  if (route) (void)app.emit("vantle://navigate", base::json::Value(*route));
}

}  // namespace selk::app
