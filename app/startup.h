// The app's start-up over the framework layer: the configuration compiled into the program, the
// builder's fixed order, the set-up step, the bootstrap thread and the main window's close handler.
//
// The runtime is reached through `ShellRuntime`, the few operations start-up needs of it; the
// program adapts the app's runtime to it, tests hand in a fake.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_handler.h"
#include "app/framework.h"
#include "app/shell.h"
#include "app/tray.h"
#include "base/result.h"

namespace selk::app {

inline constexpr int kStartFailedExitCode = 101;

// "Selk Vantle", "1.0.3", "com.selk.vantle", the one window "main" (1,024 × 720, at least
// 380 × 600) on "index.html", and the content policy: scripts and styles only from the app (inline
// styles allowed, WebAssembly compilation allowed), images from the app and data: addresses,
// connections only to the app and to `household_backend` over HTTPS and secure WebSocket.
AppConfig app_config(std::string_view household_backend);

// How the guardian link started: where the guardian answers, and whether it did at the start.
struct GuardianLinkStart {
  std::string endpoint;
  bool answered = false;
};

class ShellRuntime {
 public:
  virtual ~ShellRuntime() = default;
  virtual void set_app_version(std::string version) = 0;
  // Starts the guardian link once (later calls give the link already started); fails with the
  // sentence that says why the local gate stays.
  virtual base::Result<GuardianLinkStart> start_guardian_link() = 0;
  virtual bool setup_complete() = 0;
  // Why the settings file could not be used (its path first), or none when it could or was absent.
  virtual std::optional<std::string> settings_problem() = 0;
  // Starts the household sync thread (once per process; later calls do nothing).
  virtual void start_seat_sync() = 0;
};

struct StartupHooks {
  // Opens the runtime on the app-data folder; called at most once per process.
  std::function<std::shared_ptr<ShellRuntime>(const std::string& app_data_dir)> open_runtime;
  // Builds the device and the sink and starts the monitor; fails with a sentence.
  std::function<base::Status(std::shared_ptr<App> app)> start_monitoring;
  // One diagnostic line to standard error (tests capture them).
  std::function<void(std::string_view line)> log;
  std::string household_backend = "https://household.selk.invalid";
  CommandBodies bodies;
  // The shell's context; its tray state is the one the builder manages.
  std::shared_ptr<Shell> shell = std::make_shared<Shell>();
};

// The runtime stored by the set-up step, or null before (any thread).
std::shared_ptr<ShellRuntime> current_runtime();
// Forgets the stored runtime (tests only: a process opens one runtime).
void reset_runtime_for_tests();

// The builder, in this order: the plugin "selk-sensing" (no set-up of its own), the empty
// `TrayState`, the window-event handler, the set-up step, the command handler; then the
// configuration is built on a thread with an 8 MiB stack and the application run. Returns the exit
// code of a failed start (101, after writing why); a started application ends through App::exit.
int run(Builder& builder, StartupHooks hooks);

// The set-up step: the app-data folder, the runtime (opened once), its app version, the guardian
// link, the tray, the main window when set-up is not complete, and the thread "selk-bootstrap".
// The link's outcome is one line: "selk: {error}; the local gate stays", "selk: the guardian
// answers at {endpoint}; the gate and the settings are its", or "selk: the guardian is installed
// but not answering at {endpoint}; nothing loosens until it does"; start-up goes on in each case.
// Fails with the step's error, which stops the start.
[[nodiscard]] base::Status setup_app(std::shared_ptr<App> app, std::shared_ptr<StartupHooks> hooks);

// The body of "selk-bootstrap": the monitor when set-up is complete ("selk: monitor autostart
// failed: {error}" when it cannot start), then the household sync in every case.
void bootstrap_thread(std::shared_ptr<App> app, const StartupHooks& hooks);

// A close request of "main" hides it instead (an error from hiding is ignored); every other event,
// and the close of any other window, is left to the framework.
void on_window_event(Window& window, WindowEvent& event);

}  // namespace selk::app
