// selk-app-webdriver: selk-app with automation allowed, for tests driven by WebKitWebDriver (which
// starts it with --automation). Linux build only. Its test hooks: it writes its process id to
// webdriver.pid in the app-data folder; on SIGWINCH the shell emits "vantle://navigate" with
// "/settings", so that a test can watch an event reach the page; on SIGUSR2 it acts as if the
// tray's "Quit Selk Vantle" was clicked. SIGUSR1 stays JavaScriptCore's: its collector suspends the
// threads that run scripts with it, and a handler of ours in its place stalls the loop at the first
// collection.
#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <utility>

#include "app/platform/linux/dev_runtime.h"
#include "app/platform/linux/gtk_framework.h"
#include "app/startup.h"

std::span<const selk::app::Asset> embedded_asset_list();

int main() {
  using namespace selk::app;
  StartupHooks hooks = linux_form::dev_startup_hooks();
  linux_form::GtkOptions options{AssetTable(embedded_asset_list()), true, nullptr};
  options.on_started = [shell = hooks.shell](std::shared_ptr<App> app) {
    if (auto dir = app->app_data_dir(); dir.ok()) std::ofstream(*dir + "/webdriver.pid") << getpid() << "\n";
    auto* held = new std::shared_ptr<App>(app);  // for the process's life
    g_unix_signal_add(
        SIGWINCH,
        [](gpointer data) -> gboolean {
          auto& a = *static_cast<std::shared_ptr<App>*>(data);
          (void)a->emit("vantle://navigate", selk::base::json::Value("/settings"));
          return G_SOURCE_CONTINUE;
        },
        held);
    auto* quit =
        new std::pair<std::shared_ptr<App>, std::shared_ptr<Shell>>(app, shell);  // for the process's life
    g_unix_signal_add(
        SIGUSR2,
        [](gpointer data) -> gboolean {
          auto& held_quit = *static_cast<std::pair<std::shared_ptr<App>, std::shared_ptr<Shell>>*>(data);
          on_tray_menu_event(held_quit.first, held_quit.second, "quit");
          return G_SOURCE_CONTINUE;
        },
        quit);
  };
  auto builder = linux_form::make_gtk_builder(std::move(options));
  return run(*builder, std::move(hooks));
}
