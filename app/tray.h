// The tray: its 13 menu entries, the eight item handles that change after creation (`TrayState`),
// the refresh that keeps the lines and enabled states current, the menu's actions (pause, resume,
// sync, quit) and `show_main_window`.
//
// The refresh never asks the access gate: that can take seconds (a guardian that does not answer),
// and the monitor thread refreshes after every intervention. The pause items follow the answer the
// "selk-tray" thread asked for last, outside the tray's lock, at most every 5 s.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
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
inline constexpr std::array<std::string_view, 8> kTrayKeptItems = {"status",  "judge",  "garden", "pause15",
                                                                   "pause60", "resume", "sync",   "quit"};

// The tray's shared state, registered empty before the application is built. `mu` guards `items`
// and is held for a whole refresh; `pause_mu` guards `pause_allowed` and is never held while the
// gate is asked. Lock order: a caller's own lock, then `mu`, then `pause_mu`.
struct TrayState {
  std::mutex mu;
  std::optional<std::array<std::shared_ptr<MenuItem>, 8>> items;
  std::mutex pause_mu;
  bool pause_allowed = false;  // the gate's last answer to a pause; false until first asked
};

struct Shell;  // shell.h

// Builds the icon "main" (tooltip "Selk Vantle", the menu on left and right click, menu clicks to
// `on_tray_menu_event`), stores the eight handles, refreshes once and starts the thread
// "selk-tray" (the pause answer, then a refresh, every 5 s; a thread that cannot start is done
// without). Fails with the framework's error.
[[nodiscard]] base::Status build_tray(std::shared_ptr<App> app, std::shared_ptr<Shell> shell);

// Sets the three lines and the enabled states from the runtime's settings, monitor status and
// household status (tray_text.h). Does nothing before the tray is built or the runtime is open.
// Any thread; never asks the gate.
void refresh_tray(App& app, Shell& shell);

// Asks the runtime whether a pause is allowed now (only while set-up is complete and the monitor
// runs; otherwise the answer is no) and keeps the answer for the refresh. May block as long as the
// gate does; takes no tray lock while asking.
void refresh_pause_answer(Shell& shell);

// Whether an intervention is on screen (false without a runtime).
bool intervention_showing(Shell& shell);

// The menu's click handler (on the framework's event-loop thread): open, settings, pause15,
// pause60, resume, sync (on a thread of its own), quit (on a thread of its own, and not while an
// intervention shows); other ids do nothing.
void on_tray_menu_event(std::shared_ptr<App> app, std::shared_ptr<Shell> shell, std::string_view item_id);

// Pauses for `minutes` when the runtime allows it, then refreshes; otherwise opens "/monitor".
void pause_from_tray(App& app, Shell& shell, std::uint64_t minutes);

// The quit flow: without a runtime the process ends with 0. Otherwise a "stop_monitor" ticket is
// needed (refused: the window opens on "/settings/access"); with the guardian link the guardian
// must accept a planned stop for the next 30 minutes (refused: one line on standard error, the
// window opens on "/settings/access", and the app keeps monitoring); then the monitor stops and
// the process ends with 0.
void quit_app(App& app, Shell& shell);

// Shows, unminimizes and focuses the window "main" (errors ignored); with a route, then emits
// "vantle://navigate" with it, also when there is no window.
void show_main_window(App& app, std::optional<std::string> route);

}  // namespace selk::app
