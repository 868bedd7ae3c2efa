#include "app/tray.h"

#include <chrono>
#include <climits>
#include <thread>

#include "app/shell.h"
#include "app/tray_text.h"
#include "base/os/thread.h"
#include "inference/decider_config.h"
#include "vantle/runtime/monitor_status.h"
#include "vantle/runtime/vantle.h"

namespace selk::app {
namespace {

// How long the guardian excuses the app's absence after a quit.
constexpr std::int64_t kPlannedStopMs = 1'800'000;

std::optional<std::int64_t> integer_of(const base::json::Value* v) {
  if (!v) return std::nullopt;
  if (v->kind() == base::json::Kind::kInt) return v->as_int();
  if (v->kind() == base::json::Kind::kUint && v->as_uint() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(v->as_uint());
  }
  return std::nullopt;
}

}  // namespace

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

base::Status build_tray(std::shared_ptr<App> app, std::shared_ptr<Shell> shell) {
  TrayIconSpec spec;
  spec.id = "main";
  spec.tooltip = "Selk Vantle";
  spec.menu_on_left_click = true;
  spec.use_default_icon = true;
  // The icon lives as long as the application: a weak handle keeps it from holding the app alive.
  spec.on_menu_event = [weak_app = std::weak_ptr<App>(app), shell](std::string_view id) {
    if (auto a = weak_app.lock()) on_tray_menu_event(std::move(a), shell, id);
  };
  SELK_ASSIGN_OR_RETURN(std::vector<std::shared_ptr<MenuItem>> items, app->create_tray(spec, tray_menu()));
  TrayState& state = *shell->tray;
  {
    std::array<std::shared_ptr<MenuItem>, 8> kept;
    bool complete = true;
    for (std::size_t k = 0; k < kTrayKeptItems.size(); ++k) {
      for (const auto& item : items) {
        if (item && item->id() == kTrayKeptItems[k]) kept[k] = item;
      }
      complete = complete && kept[k] != nullptr;
    }
    std::lock_guard<std::mutex> lock(state.mu);
    if (complete) state.items = std::move(kept);
  }
  refresh_tray(*app, *shell);
  auto refresher = base::start_thread("selk-tray", 0, [app, shell] {
    for (;;) {
      refresh_pause_answer(*shell);
      refresh_tray(*app, *shell);
      std::this_thread::sleep_for(std::chrono::seconds(5));
    }
  });
  (void)refresher;  // detached when dropped; without it the tray is refreshed only on events
  return base::ok_status();
}

void refresh_pause_answer(Shell& shell) {
  bool allowed = false;
  if (std::shared_ptr<vantle::Vantle> v = shell.vantle()) {
    if (v->config().setup_complete && v->monitor_status().running) allowed = v->authorize_pause().ok();
  }
  std::lock_guard<std::mutex> lock(shell.tray->pause_mu);
  shell.tray->pause_allowed = allowed;
}

void refresh_tray(App&, Shell& shell) {
  TrayState& state = *shell.tray;
  std::lock_guard<std::mutex> lock(state.mu);
  if (!state.items) return;
  std::shared_ptr<vantle::Vantle> v = shell.vantle();
  if (!v) return;
  const vantle::VantleConfig config = v->config();
  const vantle::MonitorStatus status = v->monitor_status();

  TraySnapshot s;
  s.now_ms = v->clock().now_ms();
  s.setup_complete = config.setup_complete;
  s.running = status.running;
  s.paused = status.paused;
  s.paused_until_ms = status.paused_until_ms;
  if (status.paused_until_ms && shell.utc_offset)
    s.paused_until_offset_ms = shell.utc_offset(*status.paused_until_ms);
  s.holding = status.holding;
  s.last_error = status.last_error;
  s.showing = status.showing.has_value();
  s.decider_ready = config.decider_ready();
  s.provider = std::string(inference::decider_provider_name(config.decider.provider));
  s.model = inference::decider_effective_model(config.decider);
  if (const inference::ByokConfig* llm = config.active_llm()) s.llm_provider = llm->provider;
  s.paired = config.is_paired();
  if (s.paired) {
    if (config.seat) s.garden_name = config.seat->garden_name;
    const base::json::Value cloud = v->cloud_status();
    if (const base::json::Value* e = cloud.find("last_error"); e && e->is_string())
      s.cloud_error = e->as_string();
    s.last_sync_ms = integer_of(cloud.find("last_sync_ms"));
  }
  {
    std::lock_guard<std::mutex> pause_lock(state.pause_mu);
    s.pause_allowed = state.pause_allowed;
  }

  const TrayView view = tray_view(s);
  auto& items = *state.items;  // status, judge, garden, pause15, pause60, resume, sync, quit
  (void)items[0]->set_text(view.status);
  (void)items[1]->set_text(view.judge);
  (void)items[2]->set_text(view.garden);
  (void)items[3]->set_enabled(view.pause);
  (void)items[4]->set_enabled(view.pause);
  (void)items[5]->set_enabled(view.resume);
  (void)items[6]->set_enabled(view.sync);
  (void)items[7]->set_enabled(view.quit);
}

bool intervention_showing(Shell& shell) {
  std::shared_ptr<vantle::Vantle> v = shell.vantle();
  return v && v->monitor_status().showing.has_value();
}

void on_tray_menu_event(std::shared_ptr<App> app, std::shared_ptr<Shell> shell, std::string_view item_id) {
  if (item_id == "open") {
    show_main_window(*app, std::nullopt);
  } else if (item_id == "settings") {
    show_main_window(*app, std::string("/settings"));
  } else if (item_id == "pause15") {
    pause_from_tray(*app, *shell, 15);
  } else if (item_id == "pause60") {
    pause_from_tray(*app, *shell, 60);
  } else if (item_id == "resume") {
    if (auto v = shell->vantle()) v->resume_monitor();
    refresh_tray(*app, *shell);
  } else if (item_id == "sync") {
    shell->spawn([app, shell] {
      if (auto v = shell->vantle()) (void)v->sync_household(true);
      refresh_tray(*app, *shell);
    });
  } else if (item_id == "quit") {
    if (intervention_showing(*shell)) return;
    shell->spawn([app, shell] { quit_app(*app, *shell); });
  }
}

void pause_from_tray(App& app, Shell& shell, std::uint64_t minutes) {
  if (std::shared_ptr<vantle::Vantle> v = shell.vantle()) {
    if (v->authorize_pause().ok()) {
      v->pause_monitor(minutes);
      refresh_tray(app, shell);
      return;
    }
  }
  show_main_window(app, std::string("/monitor"));
}

void quit_app(App& app, Shell& shell) {
  std::shared_ptr<vantle::Vantle> v = shell.vantle();
  if (!v) app.exit(0);
  base::Result<vantle::GateTicket> ticket = v->gate_ticket("stop_monitor");
  if (!ticket.ok()) {
    show_main_window(app, std::string("/settings/access"));
    return;
  }
  if (std::shared_ptr<GuardianLinkView> guardian = shell.guardian()) {
    base::Status stop = guardian->planned_stop(*ticket, v->clock().now_ms() + kPlannedStopMs);
    if (!stop.ok()) {
      shell.log("selk: the guardian refused the planned stop (" + stop.error().message() + "); staying open");
      show_main_window(app, std::string("/settings/access"));
      return;
    }
  }
  v->stop_monitor();
  app.exit(0);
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
