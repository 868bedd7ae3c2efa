// The desktop application framework as the shell uses it: our own small layer over the platform's
// windows, web view, menus and tray. The shell's logic (start-up, the command table, the tray) is
// written against these interfaces only; the Linux form is app/platform/linux/ (GTK, WebKitGTK, an
// application indicator), the Windows form lives in app/platform/windows/, and tests use fakes.
//
// Threads: the builder and the window-event and menu callbacks run on the framework's event-loop
// thread; `App` may be used from any thread (the forms marshal to their loop where they must).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace selk::app {

// The framework's own texts.
inline constexpr std::string_view kCommandNotFound = "Command {name} not found";
inline constexpr std::string_view kInvalidArgs = "invalid args `{key}` for command `{command}`: {reason}";

std::string command_not_found_text(std::string_view name);
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// The configuration compiled into the program.
struct WindowConfig {
  std::string label;
  std::string title;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t min_width = 0;
  std::uint32_t min_height = 0;
  std::string url;  // the asset the window shows, "index.html"
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;  // also the app-data folder's name
  std::vector<WindowConfig> windows;
  std::string content_policy;  // sent with every served page
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  [[nodiscard]] virtual base::Status show() = 0;
  [[nodiscard]] virtual base::Status hide() = 0;
  [[nodiscard]] virtual base::Status unminimize() = 0;
  [[nodiscard]] virtual base::Status set_focus() = 0;
};

// A menu entry as built: an item with an id, a text and an enabled state, or a separator.
struct MenuEntry {
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = false;
  static MenuEntry item(std::string id, std::string text, bool enabled) {
    return {std::move(id), std::move(text), enabled};
  }
  static MenuEntry separator() { return {}; }
  bool is_separator() const { return id.empty(); }
};

// A live menu item; its text and state change after creation.
class MenuItem {
 public:
  virtual ~MenuItem() = default;
  virtual const std::string& id() const = 0;
  [[nodiscard]] virtual base::Status set_text(std::string_view text) = 0;
  [[nodiscard]] virtual base::Status set_enabled(bool enabled) = 0;
};

struct TrayIconSpec {
  std::string id;
  std::string tooltip;
  bool menu_on_left_click = true;
  bool use_default_icon = true;  // the application's window icon, when it has one
  std::function<void(std::string_view item_id)> on_menu_event;
};

// Window events the shell looks at.
enum class WindowEventKind { kCloseRequested, kOther };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::kOther;
  // Set by a handler to keep the window open on a close request.
  bool prevent_close = false;
};

// The application handle: shared by the event loop, command tasks and the shell's threads.
class App {
 public:
  virtual ~App() = default;
  virtual const AppConfig& config() const = 0;
  // The user's roaming app-data folder joined with the identifier; fails when the platform cannot
  // name the user's folder.
  [[nodiscard]] virtual base::Result<std::string> app_data_dir() const = 0;
  // The window with this label, or null.
  virtual Window* window(std::string_view label) = 0;
  // Builds the menu items (in order; separators give no handle) for a tray icon.
  [[nodiscard]] virtual base::Result<std::vector<std::shared_ptr<MenuItem>>> create_tray(
      const TrayIconSpec& spec, const std::vector<MenuEntry>& menu) = 0;
  // Sends `event` with `payload` to every window; failures are the caller's to ignore.
  [[nodiscard]] virtual base::Status emit(std::string_view event, const base::json::Value& payload) = 0;
  // Ends the process with `code`.
  [[noreturn]] virtual void exit(int code) = 0;
};

// What the command bridge delivers: the call's arguments as one JSON object, or raw bytes.
struct CommandPayload {
  base::json::Value args = base::json::Value::object();
  bool bytes = false;
};

// One answer per call: a JSON value or an error text.
using Resolver = std::function<void(base::Result<base::json::Value>)>;

// Answers the framework's command calls; returns false for a name it does not know (the framework
// then answers "Command {name} not found" itself, leaving the resolver untouched otherwise).
using CommandHandlerFn = std::function<bool(std::string_view name, CommandPayload payload,
                                            std::shared_ptr<App> app, Resolver resolver)>;

// The builder, registered in a fixed order by start-up and then run.
class Builder {
 public:
  virtual ~Builder() = default;
  // A plugin by name with its set-up; a framework that refuses it stops with "valid plugin".
  virtual void plugin(std::string name, std::function<base::Status(App&)> setup) = 0;
  // Shared state the application's holders reach (the tray's).
  virtual void manage(std::shared_ptr<void> state) = 0;
  virtual void on_window_event(std::function<void(Window& window, WindowEvent& event)> handler) = 0;
  virtual void setup(std::function<base::Status(std::shared_ptr<App> app)> hook) = 0;
  virtual void invoke_handler(CommandHandlerFn handler) = 0;
  // Builds and runs the application; returns only when it failed to start, with the error.
  [[nodiscard]] virtual base::Status run(AppConfig config) = 0;
};

}  // namespace selk::app
