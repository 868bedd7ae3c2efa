#include "app/startup.h"

#include <cstdio>
#include <utility>

#include "base/mutex.h"
#include "base/os/thread.h"

namespace selk::app {
namespace {

base::Mutex g_runtime_mu;
std::shared_ptr<ShellRuntime> g_runtime GUARDED_BY(g_runtime_mu);  // written once by the set-up step

void default_log(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

std::string secure_socket_of(std::string_view https) {
  constexpr std::string_view kHttps = "https://";
  if (https.substr(0, kHttps.size()) == kHttps) return "wss://" + std::string(https.substr(kHttps.size()));
  return std::string(https);
}

}  // namespace

AppConfig app_config(std::string_view household_backend) {
  AppConfig c;
  c.product_name = "Selk Vantle";
  c.version = "1.0.3";
  c.identifier = "com.selk.vantle";
  c.windows.push_back(WindowConfig{"main", "Selk Vantle", 1024, 720, 380, 600, "index.html"});
  const std::string backend(household_backend);
  c.content_policy =
      "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data:; connect-src 'self' " +
      backend + " " + secure_socket_of(backend) + "; object-src 'none'; base-uri 'self'";
  return c;
}

std::shared_ptr<ShellRuntime> current_runtime() {
  base::MutexLock lock(g_runtime_mu);
  return g_runtime;
}

void reset_runtime_for_tests() {
  base::MutexLock lock(g_runtime_mu);
  g_runtime.reset();
}

int run(Builder& builder, StartupHooks hooks) {
  if (!hooks.log) hooks.log = default_log;
  auto shared_hooks = std::make_shared<StartupHooks>(std::move(hooks));
  if (!shared_hooks->shell) shared_hooks->shell = std::make_shared<Shell>();
  std::shared_ptr<TrayState> tray = shared_hooks->shell->tray;
  auto handler = std::make_shared<CommandHandler>(shared_hooks->bodies);

  builder.plugin("selk-sensing", [](App&) { return base::ok_status(); });
  builder.manage(tray);
  builder.on_window_event([](Window& window, WindowEvent& event) { on_window_event(window, event); });
  builder.setup([shared_hooks](std::shared_ptr<App> app) { return setup_app(std::move(app), shared_hooks); });
  builder.invoke_handler(
      [handler](std::string_view name, CommandPayload payload, std::shared_ptr<App> app, Resolver resolver) {
        return handler->handle(name, std::move(payload), std::move(app), std::move(resolver));
      });

  std::optional<AppConfig> config;
  auto builder_thread = base::start_thread("selk-config", std::size_t{8} << 20, [&config, shared_hooks] {
    config = app_config(shared_hooks->household_backend);
  });
  if (!builder_thread.ok()) {
    shared_hooks->log("unable to create thread with 8MiB stack");
    return kStartFailedExitCode;
  }
  builder_thread->join();
  if (!config) {
    shared_hooks->log("the generated configuration failed during creation");
    return kStartFailedExitCode;
  }
  base::Status started = builder.run(std::move(*config));
  if (!started.ok()) {
    shared_hooks->log(started.error().message());
    return kStartFailedExitCode;
  }
  return 0;
}

base::Status setup_app(std::shared_ptr<App> app, std::shared_ptr<StartupHooks> hooks) {
  SELK_ASSIGN_OR_RETURN(std::string dir, app->app_data_dir());
  std::shared_ptr<ShellRuntime> runtime;
  {
    base::MutexLock lock(g_runtime_mu);
    if (!g_runtime) g_runtime = hooks->open_runtime(dir);
    runtime = g_runtime;
  }
  runtime->set_app_version(app->config().version);
  if (std::optional<std::string> problem = runtime->settings_problem()) {
    hooks->log("selk: the settings could not be read (" + *problem +
               "); Selk starts from the defaults, and the file is kept as vantle.json.unreadable when the "
               "settings are next saved");
  }
  base::Result<GuardianLinkStart> link = runtime->start_guardian_link();
  if (!link.ok()) {
    hooks->log("selk: " + link.error().message() + "; the local gate stays");
  } else if (link->answered) {
    hooks->log("selk: the guardian answers at " + link->endpoint + "; the gate and the settings are its");
  } else {
    hooks->log("selk: the guardian is installed but not answering at " + link->endpoint +
               "; nothing loosens until it does");
  }
  // Without its icon the app still watches and keeps the guardian informed; the framework adds the
  // icon once the notification area can take it.
  if (base::Status tray = build_tray(app, hooks->shell); !tray.ok()) {
    hooks->log("selk: the tray could not be made (" + tray.error().message() +
               "); the app goes on without it");
  }
  if (!runtime->setup_complete()) show_main_window(*app, std::nullopt);
  SELK_ASSIGN_OR_RETURN(base::Thread bootstrap, base::start_thread("selk-bootstrap", 0, [app, hooks] {
                          bootstrap_thread(app, *hooks);
                        }));
  bootstrap.detach();
  return base::ok_status();
}

void bootstrap_thread(std::shared_ptr<App> app, const StartupHooks& hooks) {
  std::shared_ptr<ShellRuntime> runtime = current_runtime();
  if (!runtime) return;
  if (runtime->setup_complete()) {
    base::Status started = hooks.start_monitoring ? hooks.start_monitoring(app) : base::ok_status();
    if (!started.ok()) hooks.log("selk: monitor autostart failed: " + started.error().message());
  }
  runtime->start_seat_sync();
}

void on_window_event(Window& window, WindowEvent& event) {
  if (event.kind != WindowEventKind::kCloseRequested || window.label() != "main") return;
  event.prevent_close = true;
  (void)window.hide();
}

}  // namespace selk::app
