// A framework for tests: it records what the shell asks of it, in order.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/framework.h"

namespace selk::app::testing {

// Every call on the fake, as one line ("window main show", "emit vantle://navigate \"/monitor\"").
class Journal {
 public:
  void add(std::string line) {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

class FakeWindow : public Window {
 public:
  FakeWindow(std::string label, Journal& journal) : label_(std::move(label)), journal_(journal) {}
  const std::string& label() const override { return label_; }
  base::Status show() override { return note("show"); }
  base::Status hide() override { return note("hide"); }
  base::Status unminimize() override { return note("unminimize"); }
  base::Status set_focus() override { return note("focus"); }
  bool fail = false;

 private:
  base::Status note(const char* what) {
    journal_.add("window " + label_ + " " + what);
    if (fail) return base::Error("the window is gone");
    return base::ok_status();
  }
  std::string label_;
  Journal& journal_;
};

class FakeMenuItem : public MenuItem {
 public:
  FakeMenuItem(std::string id, std::string text, bool enabled)
      : id_(std::move(id)), text(std::move(text)), enabled(enabled) {}
  const std::string& id() const override { return id_; }
  base::Status set_text(std::string_view t) override {
    text = std::string(t);
    return base::ok_status();
  }
  base::Status set_enabled(bool e) override {
    enabled = e;
    return base::ok_status();
  }
  std::string id_;
  std::string text;
  bool enabled;
};

class FakeApp : public App {
 public:
  explicit FakeApp(AppConfig config = {}) : config_(std::move(config)) {}
  const AppConfig& config() const override { return config_; }
  base::Result<std::string> app_data_dir() const override {
    if (!data_dir) return base::Error("no home folder");
    return *data_dir;
  }
  Window* window(std::string_view label) override {
    for (auto& w : windows) {
      if (w->label() == label) return w.get();
    }
    return nullptr;
  }
  base::Result<std::vector<std::shared_ptr<MenuItem>>> create_tray(
      const TrayIconSpec& s, const std::vector<MenuEntry>& menu) override {
    journal.add("tray " + s.id + " \"" + s.tooltip + "\" " + (s.menu_on_left_click ? "left-click-menu" : ""));
    if (tray_error) return base::Error(*tray_error);
    spec = s;
    entries = menu;
    std::vector<std::shared_ptr<MenuItem>> out;
    for (const MenuEntry& e : menu) {
      if (e.is_separator()) continue;
      auto item = std::make_shared<FakeMenuItem>(e.id, e.text, e.enabled);
      items[e.id] = item;
      out.push_back(item);
    }
    return out;
  }
  base::Status emit(std::string_view event, const base::json::Value& payload) override {
    journal.add("emit " + std::string(event) + " " + base::json::to_compact_text(payload));
    return base::ok_status();
  }
  [[noreturn]] void exit(int code) override { throw code; }

  FakeWindow& add_window(std::string label) {
    windows.push_back(std::make_unique<FakeWindow>(std::move(label), journal));
    return *windows.back();
  }

  Journal journal;
  std::optional<std::string> data_dir = std::string("/home/person/.local/share/com.selk.vantle");
  std::optional<std::string> tray_error;
  std::vector<std::unique_ptr<FakeWindow>> windows;
  TrayIconSpec spec;
  std::vector<MenuEntry> entries;
  std::map<std::string, std::shared_ptr<FakeMenuItem>> items;

 private:
  AppConfig config_;
};

// Records the builder's calls; `run` runs the set-up hook on a FakeApp and answers its outcome the
// way a framework reports a failed set-up.
class FakeBuilder : public Builder {
 public:
  void plugin(std::string name, std::function<base::Status(App&)> s) override {
    journal.add("plugin " + name);
    plugin_setup = std::move(s);
  }
  void manage(std::shared_ptr<void> state) override {
    journal.add("manage");
    managed = std::move(state);
  }
  void on_window_event(std::function<void(Window&, WindowEvent&)> h) override {
    journal.add("on_window_event");
    window_handler = std::move(h);
  }
  void setup(std::function<base::Status(std::shared_ptr<App>)> hook) override {
    journal.add("setup");
    setup_hook = std::move(hook);
  }
  void invoke_handler(CommandHandlerFn h) override {
    journal.add("invoke_handler");
    handler = std::move(h);
  }
  base::Status run(AppConfig config) override {
    journal.add("run " + config.product_name);
    app = std::make_shared<FakeApp>(std::move(config));
    if (prepare) prepare(*app);
    if (plugin_setup) SELK_TRY(plugin_setup(*app));
    base::Status s = setup_hook(app);
    if (!s.ok()) return base::Error("error encountered during setup hook: " + s.error().message());
    return base::ok_status();
  }

  Journal journal;
  std::function<void(FakeApp&)> prepare;
  std::function<base::Status(App&)> plugin_setup;
  std::shared_ptr<void> managed;
  std::function<void(Window&, WindowEvent&)> window_handler;
  std::function<base::Status(std::shared_ptr<App>)> setup_hook;
  CommandHandlerFn handler;
  std::shared_ptr<FakeApp> app;
};

}  // namespace selk::app::testing
