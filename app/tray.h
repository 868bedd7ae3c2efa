// The tray: its 13 menu entries, the eight item handles that change after creation (`TrayState`),
// the refresh thread, and `show_main_window`. What the lines say and what the items do arrive with
// monitoring from the shell; until then `refresh_tray` leaves the initial texts.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/framework.h"
#include "base/result.h"

namespace selk::app {

// The entries, top to bottom ("…" is U+2026, "—" U+2014).
const std::vector<MenuEntry>& tray_menu();

// The items that change after creation, in this order.
inline constexpr std::array<std::string_view, 8> kTrayKeptItems = {"status", "judge",  "garden", "pause15",
                                                                    "pause60", "resume", "sync",   "quit"};

// The tray's shared state, registered empty before the application is built. `mu` guards `items`;
// the refresh is its only long holder.
struct TrayState {
  std::mutex mu;
  std::optional<std::array<std::shared_ptr<MenuItem>, 8>> items;
};

// Builds the icon "main" (tooltip "Selk Vantle", the menu on left and right click, menu clicks to
// `on_menu`), stores the eight handles, refreshes once and starts the thread "selk-tray" (a refresh
// every 5 s; a thread that cannot start is done without). Fails with the framework's error.
[[nodiscard]] base::Status build_tray(std::shared_ptr<App> app, std::shared_ptr<TrayState> state,
                                      std::function<void(std::string_view item_id)> on_menu);

// Nothing yet beyond taking the state's lock: the lines and enabled states come with the monitor.
void refresh_tray(App& app, TrayState& state);

// Shows, unminimizes and focuses the window "main" (errors ignored); with a route, then emits
// "vantle://navigate" with it, also when there is no window.
void show_main_window(App& app, std::optional<std::string> route);

}  // namespace selk::app
