#include "app/platform/linux/gtk_framework.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/builder_registrations.h"
#include "app/platform/linux/gtk_loop.h"
#include "base/files.h"
#include "base/json.h"

namespace selk::app::linux_form {

const char kBridgeScript[] = R"JS((function () {
  'use strict';
  if (window.selkBridge) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var post = handlers && handlers.selk;
  if (!post) return;
  var listeners = new Map();
  function invoke(command, args) {
    var message;
    try {
      message = JSON.stringify({ command: String(command), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String((e && e.message) || e));
    }
    return post.postMessage(message).then(function (reply) {
      var answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }
  function listen(event, handler) {
    var set = listeners.get(event);
    if (!set) {
      set = new Set();
      listeners.set(event, set);
    }
    var entry = function (payload) { handler(payload); };
    set.add(entry);
    return function () { set.delete(entry); };
  }
  Object.defineProperty(window, '__selkEmit', {
    value: function (event, payload) {
      var set = listeners.get(event);
      if (!set) return;
      Array.from(set).forEach(function (entry) {
        try { entry(payload); } catch (e) { console.error(e); }
      });
    },
  });
  Object.defineProperty(window, 'selkBridge', { value: Object.freeze({ invoke: invoke, listen: listen }) });
})();
)JS";

namespace {

namespace json = base::json;

constexpr char kScheme[] = "selk";
constexpr char kOrigin[] = "selk://app/";

bool own_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr && g_str_has_prefix(uri, kOrigin);
}

class GtkAppImpl;

class GtkWindowImpl : public Window {
 public:
  GtkWindowImpl(std::string label, GtkWidget* window, WebKitWebView* view)
      : label_(std::move(label)), window_(window), view_(view) {}
  const std::string& label() const override { return label_; }
  base::Status show() override {
    post_to_loop([w = window_] { gtk_widget_show_all(w); });
    return base::ok_status();
  }
  base::Status hide() override {
    post_to_loop([w = window_] { gtk_widget_hide(w); });
    return base::ok_status();
  }
  base::Status unminimize() override {
    post_to_loop([w = window_] { gtk_window_deiconify(GTK_WINDOW(w)); });
    return base::ok_status();
  }
  base::Status set_focus() override {
    post_to_loop([w = window_] { gtk_window_present(GTK_WINDOW(w)); });
    return base::ok_status();
  }
  GtkWidget* widget() const { return window_; }
  WebKitWebView* view() const { return view_; }

 private:
  std::string label_;
  GtkWidget* window_;    // owned by GTK for the application's life
  WebKitWebView* view_;  // inside window_
};

class GtkMenuItemImpl : public MenuItem {
 public:
  GtkMenuItemImpl(std::string id, GtkWidget* item) : id_(std::move(id)), item_(item) {}
  const std::string& id() const override { return id_; }
  base::Status set_text(std::string_view text) override {
    post_to_loop(
        [i = item_, t = std::string(text)] { gtk_menu_item_set_label(GTK_MENU_ITEM(i), t.c_str()); });
    return base::ok_status();
  }
  base::Status set_enabled(bool enabled) override {
    post_to_loop([i = item_, enabled] { gtk_widget_set_sensitive(i, enabled); });
    return base::ok_status();
  }

 private:
  std::string id_;
  GtkWidget* item_;  // owned by its menu
};

// What a menu item's "activate" carries: the tray's click handler and the item's id.
struct MenuActivation {
  std::shared_ptr<std::function<void(std::string_view)>> on_menu;
  std::string id;
  static void activate(GtkMenuItem*, gpointer data) {
    auto* a = static_cast<MenuActivation*>(data);
    if (*a->on_menu) (*a->on_menu)(a->id);
  }
  static void free(gpointer data, GClosure*) { delete static_cast<MenuActivation*>(data); }
};

class GtkAppImpl : public App, public std::enable_shared_from_this<GtkAppImpl> {
 public:
  GtkAppImpl(AppConfig config, GtkOptions options, BuilderRegistrations reg)
      : config_(std::move(config)), options_(std::move(options)), reg_(std::move(reg)) {}

  const AppConfig& config() const override { return config_; }

  base::Result<std::string> app_data_dir() const override {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (xdg != nullptr && xdg[0] == '/') {
      base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
      base = std::string(home) + "/.local/share";
    } else {
      return base::Error("no app-data folder: neither XDG_DATA_HOME nor HOME is set");
    }
    return base + "/" + config_.identifier;
  }

  Window* window(std::string_view label) override {
    for (auto& w : windows_) {
      if (w->label() == label) return w.get();
    }
    return nullptr;
  }

  base::Result<std::vector<std::shared_ptr<MenuItem>>> create_tray(
      const TrayIconSpec& spec, const std::vector<MenuEntry>& menu) override {
    GtkWidget* gtk_menu = gtk_menu_new();
    std::vector<std::shared_ptr<MenuItem>> items;
    auto on_menu = std::make_shared<std::function<void(std::string_view)>>(spec.on_menu_event);
    for (const MenuEntry& e : menu) {
      if (e.is_separator()) {
        gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu), gtk_separator_menu_item_new());
        continue;
      }
      GtkWidget* item = gtk_menu_item_new_with_label(e.text.c_str());
      gtk_widget_set_sensitive(item, e.enabled);
      auto* activation = new MenuActivation{on_menu, e.id};
      g_signal_connect_data(item, "activate", G_CALLBACK(&MenuActivation::activate), activation,
                            &MenuActivation::free, GConnectFlags(0));
      gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu), item);
      items.push_back(std::make_shared<GtkMenuItemImpl>(e.id, item));
    }
    gtk_widget_show_all(gtk_menu);
    // The indicator lives on the session bus; without one it would only warn at every start.
    if (!session_bus_named()) {
      std::fputs("selk: no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS): the tray icon is not shown\n",
                 stderr);
      return items;
    }
    // The indicator shows its menu on either click; the tooltip is its title; its icon is the
    // app's own logo, written where the indicator's host can read it.
    const std::optional<std::string> icons = write_tray_icon();
    indicator_ = icons
                     ? app_indicator_new_with_path(config_.identifier.c_str(), kTrayIconName,
                                                   APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icons->c_str())
                     : app_indicator_new(config_.identifier.c_str(), kTrayIconName,
                                         APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(indicator_, spec.tooltip.c_str());
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    app_indicator_set_menu(indicator_, GTK_MENU(gtk_menu));
    return items;
  }

  static constexpr char kTrayIconName[] = "selk-vantle";

  // Whether a session bus is named: the environment's address, or the user's bus socket.
  static bool session_bus_named() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && address[0] != '\0') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && runtime[0] == '/' && base::path_exists(std::string(runtime) + "/bus");
  }

  // The logo of the embedded front end as {app-data}/icons/selk-vantle.png; the folder, or none
  // when there is no logo or it cannot be written (the indicator then asks the icon theme).
  std::optional<std::string> write_tray_icon() const {
    base::Result<std::string> dir = app_data_dir();
    if (!dir.ok()) return std::nullopt;
    for (const Asset& asset : options_.assets.assets()) {
      const std::string_view key = asset.key;
      if (!key.starts_with("/assets/logo") || !key.ends_with(".png")) continue;
      base::Result<base::Bytes> bytes = asset_bytes(asset);
      if (!bytes.ok()) return std::nullopt;
      const std::string icons = *dir + "/icons";
      const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
      if (!base::write_file_atomically(icons + "/" + kTrayIconName + ".png", text).ok()) return std::nullopt;
      return icons;
    }
    return std::nullopt;
  }

  base::Status emit(std::string_view event, const json::Value& payload) override {
    const std::string script = "window.__selkEmit && window.__selkEmit(" +
                               json::to_compact_text(json::Value(event)) + ", " +
                               json::to_compact_text(payload) + ");";
    auto self = shared_from_this();
    post_to_loop([self, script] {
      for (auto& w : self->windows_) {
        if (own_page(w->view())) {
          webkit_web_view_evaluate_javascript(w->view(), script.c_str(), -1, nullptr, nullptr, nullptr,
                                              nullptr, nullptr);
        }
      }
    });
    return base::ok_status();
  }

  [[noreturn]] void exit(int code) override {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
  }

  // Builds the web context and the windows; fails when the display cannot be used.
  base::Status build() {
    context_ = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context_, kScheme, &GtkAppImpl::serve, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkAppImpl::automation_started), this);
    }
    for (const WindowConfig& wc : config_.windows) {
      WebKitUserContentManager* content = webkit_user_content_manager_new();
      WebKitUserScript* bridge =
          webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, bridge);
      webkit_user_script_unref(bridge);
      g_signal_connect(content, "script-message-with-reply-received::selk", G_CALLBACK(&GtkAppImpl::message),
                       this);
      webkit_user_content_manager_register_script_message_handler_with_reply(content, "selk", nullptr);

      auto* view = WEBKIT_WEB_VIEW(
          g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                       "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
      g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkAppImpl::decide_policy), this);
      // The app's pages are forms and lists: drawn without the GPU path, the web process keeps no
      // GL compositor (on a software renderer about 100 MB and its shader compiles at the first frame).
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

      GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_window_set_title(GTK_WINDOW(window), wc.title.c_str());
      gtk_window_set_default_size(GTK_WINDOW(window), static_cast<gint>(wc.width),
                                  static_cast<gint>(wc.height));
      GdkGeometry min{};
      min.min_width = static_cast<gint>(wc.min_width);
      min.min_height = static_cast<gint>(wc.min_height);
      gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &min, GDK_HINT_MIN_SIZE);
      gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
      auto impl = std::make_unique<GtkWindowImpl>(wc.label, window, view);
      g_signal_connect(window, "delete-event", G_CALLBACK(&GtkAppImpl::delete_event), impl.get());
      g_object_set_data(G_OBJECT(window), "selk-app", this);
      webkit_web_view_load_uri(view, (std::string(kOrigin) + wc.url).c_str());
      windows_.push_back(std::move(impl));
    }
    return base::ok_status();
  }

  // The Linux development form shows its window at start (the set-up step also focuses it while
  // set-up is incomplete); closing hides it and the tray stays.
  void show_windows() {
    for (auto& w : windows_) gtk_widget_show_all(w->widget());
  }

  const BuilderRegistrations& registrations() const { return reg_; }
  const GtkOptions& options() const { return options_; }

 private:
  static void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkAppImpl*>(data);
    const std::string key = webkit_uri_scheme_request_get_path(request);
    const Asset* asset = self->options_.assets.find_page(key);
    if (asset == nullptr) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no asset %s", key.c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto bytes = asset_bytes(*asset);
    if (!bytes.ok()) {
      const std::string line = asset_error_line(asset->key, bytes.error());
      std::fprintf(stderr, "%s\n", line.c_str());
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, line.c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto* held = new base::Bytes(std::move(*bytes));
    GBytes* gbytes = g_bytes_new_with_free_func(
        held->data(), held->size(), [](gpointer p) { delete static_cast<base::Bytes*>(p); }, held);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(gbytes)));
    const std::string type(asset->content_type);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", self->config_.content_policy.c_str());
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(gbytes);
  }

  // A page that could navigate elsewhere would keep the bridge: only the app's own scheme loads.
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr &&
        g_str_has_prefix(uri, kOrigin)) {
      return FALSE;
    }
    std::fprintf(stderr, "selk: refused to leave the app for %s\n", uri != nullptr ? uri : "(no address)");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<GtkWindowImpl*>(data);
    auto* self = static_cast<GtkAppImpl*>(g_object_get_data(G_OBJECT(window->widget()), "selk-app"));
    WindowEvent event{WindowEventKind::kCloseRequested};
    self->reg_.window_event(*window, event);
    return event.prevent_close ? TRUE : FALSE;
  }

  static gboolean message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                          gpointer data) {
    auto* self = static_cast<GtkAppImpl*>(data);
    WebKitScriptMessageReply* held = webkit_script_message_reply_ref(reply);
    auto* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    // Exactly one answer per message: the page's promise resolves with the JSON text of it.
    auto answer = [held, context](const base::Result<json::Value>& r) {
      json::Value out = json::Value::object();
      out["ok"] = r.ok();
      if (r.ok()) {
        out["value"] = *r;
      } else {
        out["error"] = r.error().message();
      }
      const std::string text = json::to_compact_text(out);
      post_to_loop([held, context, text] {
        JSCValue* v = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(held, v);
        g_object_unref(v);
        webkit_script_message_reply_unref(held);
        g_object_unref(context);
      });
    };
    // Only the app's own page may use the bridge.
    bool own = false;
    for (auto& w : self->windows_) own = own || own_page(w->view());
    if (!own || !jsc_value_is_string(value)) {
      answer(base::Error("the bridge answers only the app's own page"));
      return TRUE;
    }
    char* raw = jsc_value_to_string(value);
    auto parsed = json::parse(raw);
    g_free(raw);
    const json::Value* command = parsed.ok() ? parsed->find("command") : nullptr;
    if (command == nullptr || !command->is_string()) {
      answer(base::Error("a bridge message names no command"));
      return TRUE;
    }
    CommandPayload payload;
    if (const json::Value* args = parsed->find("args"); args != nullptr && !args->is_null())
      payload.args = *args;
    const std::string name = command->as_string();
    const bool handled =
        self->reg_.handler && self->reg_.handler(name, std::move(payload), self->shared_from_this(), answer);
    if (!handled) answer(base::Error(command_not_found_text(name)));
    return TRUE;
  }

  static void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<GtkAppImpl*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->config_.product_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                       auto* app = static_cast<GtkAppImpl*>(d);
                       return app->windows_.empty() ? nullptr : app->windows_.front()->view();
                     }),
                     self);
  }

  AppConfig config_;
  GtkOptions options_;
  BuilderRegistrations reg_;
  WebKitWebContext* context_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  std::vector<std::unique_ptr<GtkWindowImpl>> windows_;
};

class GtkBuilderImpl : public RegisteringBuilder {
 public:
  explicit GtkBuilderImpl(GtkOptions options) : options_(std::move(options)) {}

  base::Status run(AppConfig config) override {
    // Before the set-up step starts the threads that hand work to the loop.
    LoopOwnership loop;
    if (!gtk_init_check(nullptr, nullptr)) return base::Error("cannot open the display (is DISPLAY set?)");
    auto app = std::make_shared<GtkAppImpl>(std::move(config), std::move(options_), take_registrations());
    SELK_TRY(app->build());
    SELK_TRY(start_built_app(
        app, app->registrations(), [&app] { app->show_windows(); }, app->options().on_started));
    gtk_main();
    return base::Error("the event loop ended");
  }

 private:
  GtkOptions options_;
};

}  // namespace

std::unique_ptr<Builder> make_gtk_builder(GtkOptions options) {
  return std::make_unique<GtkBuilderImpl>(std::move(options));
}

}  // namespace selk::app::linux_form
