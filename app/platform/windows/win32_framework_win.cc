#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/builder_registrations.h"
#include "app/platform/windows/tray_icon_keeper.h"
#include "app/platform/windows/web_bridge.h"
#include "app/platform/windows/webview_host_win.h"
#include "app/platform/windows/webview_missing.h"
#include "app/platform/windows/win32_framework.h"
#include "base/os/error.h"
#include "base/os/wide_win.h"

namespace selk::app::platform {

std::string window_unavailable_line(std::string_view product, std::string_view reason) {
  return "selk: the window cannot show " + std::string(product) + ": " + std::string(reason);
}

namespace {

namespace json = base::json;
using base::win::from_wide;
using base::win::to_wide;

constexpr UINT kRunTasks = WM_APP + 2;
constexpr UINT kTrayIconId = 1;
constexpr UINT_PTR kTrayRetryTimer = 1;

std::wstring wide(std::string_view text) { return to_wide(text).value_or(std::wstring()); }

void default_log(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

// An owned window, menu or icon handle.
struct WindowDestroyer {
  void operator()(HWND w) const {
    if (w != nullptr) DestroyWindow(w);
  }
};
struct MenuDestroyer {
  void operator()(HMENU m) const {
    if (m != nullptr) DestroyMenu(m);
  }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;
using UniqueMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDestroyer>;

// The object a window was made for (CreateWindowExW's last argument), kept in the window's user
// data from WM_NCCREATE on; null for the messages before it and once the window cleared it.
template <typename T>
T* window_owner(HWND hwnd, UINT message, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  return reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

class Win32AppImpl;

class Win32WindowImpl final : public Window {
 public:
  Win32WindowImpl(Win32AppImpl& app, WindowConfig config) : app_(app), config_(std::move(config)) {}
  const std::string& label() const override { return config_.label; }
  base::Status show() override;
  base::Status hide() override;
  base::Status unminimize() override;
  base::Status set_focus() override;

  const WindowConfig& config() const { return config_; }
  HWND hwnd() const { return hwnd_.get(); }
  void set_hwnd(HWND hwnd) { hwnd_.reset(hwnd); }
  WebViewHost* host() const { return host_.get(); }
  void set_host(std::unique_ptr<WebViewHost> host) { host_ = std::move(host); }
  // The line shown instead of the page, once the view cannot be made. A host that failed in its
  // own callback stays (it may be on the stack); it shows nothing.
  void set_unavailable(std::string line) { unavailable_ = std::move(line); }
  const std::optional<std::string>& unavailable() const { return unavailable_; }
  void release_hwnd() { (void)hwnd_.release(); }
  Win32AppImpl& app() { return app_; }

 private:
  void show_unavailable();

  Win32AppImpl& app_;
  const WindowConfig config_;
  UniqueWindow hwnd_;  // these members are the event loop's
  std::unique_ptr<WebViewHost> host_;
  std::optional<std::string> unavailable_;
  bool box_open_ = false;
};

class Win32MenuItemImpl final : public MenuItem {
 public:
  Win32MenuItemImpl(Win32AppImpl& app, std::string id, HMENU menu, UINT command)
      : app_(app), id_(std::move(id)), menu_(menu), command_(command) {}
  const std::string& id() const override { return id_; }
  base::Status set_text(std::string_view text) override;
  base::Status set_enabled(bool enabled) override;

 private:
  Win32AppImpl& app_;
  const std::string id_;
  HMENU menu_;  // owned by the app's tray
  const UINT command_;
};

class Win32AppImpl final : public App, public std::enable_shared_from_this<Win32AppImpl> {
 public:
  Win32AppImpl(AppConfig config, Win32Options options, BuilderRegistrations reg)
      : config_(std::move(config)), options_(std::move(options)), reg_(std::move(reg)) {
    if (!options_.log) options_.log = default_log;
  }

  ~Win32AppImpl() override { remove_tray_icon(); }

  const AppConfig& config() const override { return config_; }

  base::Result<std::string> app_data_dir() const override {
    PWSTR raw = nullptr;
    HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
    std::optional<std::string> folder;
    if (SUCCEEDED(hr) && raw != nullptr) folder = from_wide(raw);
    CoTaskMemFree(raw);
    if (FAILED(hr)) return base::Error("no app-data folder: " + base::os_error_text(static_cast<int>(hr)));
    if (!folder || folder->empty())
      return base::Error("no app-data folder: the roaming folder has no usable name");
    return *folder + "\\" + config_.identifier;
  }

  Window* window(std::string_view label) override {
    for (auto& w : windows_) {
      if (w->label() == label) return w.get();
    }
    return nullptr;
  }

  base::Result<std::vector<std::shared_ptr<MenuItem>>> create_tray(
      const TrayIconSpec& spec, const std::vector<MenuEntry>& menu) override {
    base::Result<std::vector<std::shared_ptr<MenuItem>>> result = base::Error("the tray was not made");
    run_on_loop([&] { result = make_tray(spec, menu); });
    return result;
  }

  base::Status emit(std::string_view event, const json::Value& payload) override {
    std::string text = bridge_event(event, payload);
    post([self = shared_from_this(), text = std::move(text)] {
      for (auto& w : self->windows_) {
        if (w->host() != nullptr) w->host()->post_json(text);
      }
    });
    return base::ok_status();
  }

  [[noreturn]] void exit(int code) override {
    remove_tray_icon();
    std::fflush(stdout);
    std::fflush(stderr);
    ExitProcess(static_cast<UINT>(code));
  }

  // Runs `task` on the event loop: at once when called there, else as soon as the loop is free.
  void post(std::function<void()> task) {
    if (GetCurrentThreadId() == loop_thread_) {
      task();
      return;
    }
    {
      std::lock_guard<std::mutex> lock(tasks_mu_);
      tasks_.push_back(std::move(task));
    }
    PostMessageW(control_.get(), kRunTasks, 0, 0);
  }

  // Runs `task` on the event loop and waits for it.
  void run_on_loop(const std::function<void()>& task) {
    if (GetCurrentThreadId() == loop_thread_) {
      task();
      return;
    }
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    post([&] {
      task();
      std::lock_guard<std::mutex> lock(mu);
      done = true;
      cv.notify_one();
    });
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return done; });
  }

  base::Status build() {
    loop_thread_ = GetCurrentThreadId();
    instance_ = GetModuleHandleW(nullptr);
    icon_ = LoadIconW(instance_, MAKEINTRESOURCEW(kAppIconResource));
    taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");

    WNDCLASSEXW control_class{};
    control_class.cbSize = sizeof control_class;
    control_class.lpfnWndProc = &Win32AppImpl::control_proc;
    control_class.hInstance = instance_;
    control_class.lpszClassName = kTrayWindowClass;
    if (RegisterClassExW(&control_class) == 0) return os_failure("the tray's window class");
    // A hidden top-level window (not message-only): the shell's tray and the taskbar's restart
    // message reach it.
    control_.reset(CreateWindowExW(0, kTrayWindowClass, wide(config_.product_name).c_str(), WS_OVERLAPPED, 0,
                                   0, 0, 0, nullptr, nullptr, instance_, this));
    if (!control_) return os_failure("the tray's window");

    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &Win32AppImpl::window_proc;
    window_class.hInstance = instance_;
    window_class.hIcon = icon_;
    window_class.hIconSm = icon_;
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = kMainWindowClass;
    if (RegisterClassExW(&window_class) == 0) return os_failure("the main window class");

    for (const WindowConfig& wc : config_.windows) {
      auto impl = std::make_unique<Win32WindowImpl>(*this, wc);
      Win32WindowImpl* raw = impl.get();
      windows_.push_back(std::move(impl));
      HWND hwnd = CreateWindowExW(0, kMainWindowClass, wide(wc.title).c_str(), WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, static_cast<int>(wc.width),
                                  static_cast<int>(wc.height), nullptr, nullptr, instance_, raw);
      if (hwnd == nullptr) return os_failure("the window " + wc.label);
      raw->set_hwnd(hwnd);
      fit_to_dpi(*raw, GetDpiForWindow(hwnd), nullptr);
    }
    return base::ok_status();
  }

  // Starts each window's web view; a window without one keeps the line that says why.
  void start_web_views() {
    for (auto& w : windows_) {
      WebViewSpec spec;
      spec.parent = w->hwnd();
      if (auto dir = app_data_dir(); dir.ok()) spec.user_data_folder = *dir + "\\WebView2";
      spec.assets = &options_.assets;
      spec.content_policy = config_.content_policy;
      spec.start_path = w->config().url;
      Win32WindowImpl* window = w.get();
      spec.on_message = [this](const std::string& text) { on_page_message(text); };
      spec.on_failed = [this, window](const std::string& reason) { web_view_failed(*window, reason); };
      spec.log = [this](const std::string& line) { options_.log(line); };
      auto host = WebViewHost::start(std::move(spec));
      if (!host.ok()) {
        web_view_failed(*window, host.error().message());
        continue;
      }
      w->set_host(std::move(*host));
    }
  }

  const BuilderRegistrations& registrations() const { return reg_; }
  const Win32Options& options() const { return options_; }

  void log(std::string_view line) { options_.log(line); }

 private:
  base::Error os_failure(const std::string& what) {
    return base::Error("cannot create " + what + ": " +
                       base::os_error_text(static_cast<int>(GetLastError())));
  }

  void web_view_failed(Win32WindowImpl& window, const std::string& reason) {
    std::string line =
        window_unavailable_line(config_.product_name, web_view_failure_text(config_.product_name, reason));
    options_.log(line);
    window.set_unavailable(std::move(line));
  }

  // The client area at the window's logical size for `dpi`; with `suggested` (a DPI change), placed
  // where the system suggests.
  static void fit_to_dpi(Win32WindowImpl& window, UINT dpi, const RECT* suggested) {
    const WindowConfig& wc = window.config();
    RECT r{0, 0, MulDiv(static_cast<int>(wc.width), static_cast<int>(dpi), 96),
           MulDiv(static_cast<int>(wc.height), static_cast<int>(dpi), 96)};
    AdjustWindowRectExForDpi(&r, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
    if (suggested != nullptr) {
      SetWindowPos(window.hwnd(), nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return;
    }
    SetWindowPos(window.hwnd(), nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  base::Result<std::vector<std::shared_ptr<MenuItem>>> make_tray(const TrayIconSpec& spec,
                                                                 const std::vector<MenuEntry>& menu) {
    if (tray_menu_) return base::Error("the tray icon " + spec.id + " exists already");
    UniqueMenu popup(CreatePopupMenu());
    if (!popup) return os_failure("the tray menu");
    std::vector<std::shared_ptr<MenuItem>> items;
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < menu.size(); ++i) {
      const MenuEntry& e = menu[i];
      const UINT command = kFirstMenuCommand + static_cast<UINT>(i);
      BOOL added = e.is_separator()
                       ? AppendMenuW(popup.get(), MF_SEPARATOR, 0, nullptr)
                       : AppendMenuW(popup.get(), MF_STRING | (e.enabled ? MF_ENABLED : MF_GRAYED), command,
                                     wide(e.text).c_str());
      if (!added) return os_failure("the tray menu's entry " + std::to_string(i + 1));
      ids.push_back(e.id);
      if (!e.is_separator())
        items.push_back(std::make_shared<Win32MenuItemImpl>(*this, e.id, popup.get(), command));
    }
    tray_tooltip_ = wide(spec.tooltip);
    tray_use_icon_ = spec.use_default_icon;
    tray_menu_ = std::move(popup);
    tray_ids_ = std::move(ids);
    tray_left_click_ = spec.menu_on_left_click;
    on_menu_ = spec.on_menu_event;
    tray_keeper_.emplace([this] { return add_tray_icon(); });
    if (!tray_keeper_->start()) {
      options_.log(
          "selk: the notification area does not take the tray icon yet; it is added once the taskbar is up");
      set_tray_retry(true);
    }
    return items;
  }

  NOTIFYICONDATAW icon_data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = control_.get();
    data.uID = kTrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = kTrayNotifyMessage;
    if (tray_use_icon_ && icon_ != nullptr) {
      data.uFlags |= NIF_ICON;
      data.hIcon = icon_;
    }
    wcsncpy(data.szTip, tray_tooltip_.c_str(), ARRAYSIZE(data.szTip) - 1);
    return data;
  }

  bool add_tray_icon() {
    NOTIFYICONDATAW data = icon_data();
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return false;
    tray_added_ = true;
    return true;
  }

  void set_tray_retry(bool on) {
    if (on) {
      SetTimer(control_.get(), kTrayRetryTimer, static_cast<UINT>(TrayIconKeeper::kRetryEvery.count()),
               nullptr);
    } else {
      KillTimer(control_.get(), kTrayRetryTimer);
    }
  }

  void remove_tray_icon() {
    if (!tray_added_.exchange(false)) return;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = control_.get();
    data.uID = kTrayIconId;
    Shell_NotifyIconW(NIM_DELETE, &data);
  }

  void show_tray_menu() {
    if (!tray_menu_) return;
    POINT at{};
    GetCursorPos(&at);
    // The menu closes when the person clicks elsewhere only if its owner is in front.
    SetForegroundWindow(control_.get());
    TrackPopupMenuEx(tray_menu_.get(), TPM_RIGHTBUTTON, at.x, at.y, control_.get(), nullptr);
    PostMessageW(control_.get(), WM_NULL, 0, 0);
  }

  void on_menu_command(UINT command) {
    if (!tray_menu_ || command < kFirstMenuCommand || command - kFirstMenuCommand >= tray_ids_.size()) return;
    const std::string& id = tray_ids_[command - kFirstMenuCommand];
    if (id.empty()) return;
    // Any program on the desktop can post a command: one for a disabled item does nothing.
    const UINT state = GetMenuState(tray_menu_.get(), command, MF_BYCOMMAND);
    if (state == static_cast<UINT>(-1) || (state & (MF_GRAYED | MF_DISABLED)) != 0) return;
    if (on_menu_) on_menu_(id);
  }

  void on_page_message(const std::string& text) {
    auto call = parse_bridge_call(text);
    auto self = shared_from_this();
    if (!call.ok()) {
      if (auto id = bridge_call_id(text)) answer(*id, call.error());
      return;
    }
    const std::uint64_t id = call->id;
    Resolver resolver = [self, id](base::Result<json::Value> result) { self->answer(id, result); };
    CommandPayload payload;
    payload.args = std::move(call->args);
    const bool handled = reg_.handler && reg_.handler(call->command, std::move(payload), self, resolver);
    if (!handled) answer(id, base::Error(command_not_found_text(call->command)));
  }

  void answer(std::uint64_t id, const base::Result<json::Value>& result) {
    std::string text = bridge_answer(id, result);
    post([self = shared_from_this(), text = std::move(text)] {
      for (auto& w : self->windows_) {
        if (w->host() != nullptr) w->host()->post_json(text);
      }
    });
  }

  void run_tasks() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(tasks_mu_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
  }

  static LRESULT CALLBACK control_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = window_owner<Win32AppImpl>(hwnd, message, lparam);
    if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    if (message == kRunTasks) {
      self->run_tasks();
      return 0;
    }
    if (message == kTrayNotifyMessage) {
      const UINT mouse = LOWORD(lparam);
      if (mouse == WM_RBUTTONUP || mouse == WM_CONTEXTMENU ||
          (self->tray_left_click_ && mouse == WM_LBUTTONUP)) {
        self->show_tray_menu();
      }
      return 0;
    }
    if (message == WM_COMMAND && HIWORD(wparam) == 0) {
      self->on_menu_command(LOWORD(wparam));
      return 0;
    }
    // The shell (re)created its taskbar: after a sign-in or an Explorer restart the icon goes in.
    if (message == self->taskbar_created_ && self->taskbar_created_ != 0 && self->tray_keeper_) {
      self->tray_added_ = false;
      self->set_tray_retry(self->tray_keeper_->on_taskbar_created());
      return 0;
    }
    if (message == WM_TIMER && wparam == kTrayRetryTimer) {
      if (!self->tray_keeper_ || !self->tray_keeper_->on_retry_timer()) self->set_tray_retry(false);
      return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* window = window_owner<Win32WindowImpl>(hwnd, message, lparam);
    if (window == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    switch (message) {
      case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        const UINT dpi = GetDpiForWindow(hwnd);
        RECT r{0, 0, MulDiv(static_cast<int>(window->config().min_width), static_cast<int>(dpi), 96),
               MulDiv(static_cast<int>(window->config().min_height), static_cast<int>(dpi), 96)};
        AdjustWindowRectExForDpi(&r, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
        info->ptMinTrackSize = POINT{r.right - r.left, r.bottom - r.top};
        return 0;
      }
      case WM_DPICHANGED:
        fit_to_dpi(*window, HIWORD(wparam), reinterpret_cast<const RECT*>(lparam));
        return 0;
      case WM_SIZE:
        if (window->host() != nullptr) window->host()->resize();
        return 0;
      case WM_CLOSE: {
        WindowEvent event{WindowEventKind::kCloseRequested};
        window->app().dispatch_window_event(*window, event);
        if (!event.prevent_close) DestroyWindow(hwnd);
        return 0;
      }
      case WM_NCDESTROY:
        window->release_hwnd();
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        break;
      default:
        break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

 public:
  void dispatch_window_event(Win32WindowImpl& window, WindowEvent& event) {
    reg_.window_event(window, event);
  }

 private:
  AppConfig config_;
  Win32Options options_;
  BuilderRegistrations reg_;
  DWORD loop_thread_ = 0;
  HINSTANCE instance_ = nullptr;
  HICON icon_ = nullptr;  // a shared resource icon: never destroyed
  UINT taskbar_created_ = 0;
  UniqueWindow control_;
  std::vector<std::unique_ptr<Win32WindowImpl>> windows_;

  // The tray; the event loop's, except `tray_added_`, which exit reads from any thread.
  UniqueMenu tray_menu_;
  std::vector<std::string> tray_ids_;  // per menu position; empty for a separator
  std::wstring tray_tooltip_;
  bool tray_use_icon_ = true;
  bool tray_left_click_ = true;
  std::atomic<bool> tray_added_{false};
  std::optional<TrayIconKeeper> tray_keeper_;  // from the tray's making on
  std::function<void(std::string_view)> on_menu_;

  std::mutex tasks_mu_;  // guards tasks_ (std::mutex)
  std::deque<std::function<void()>> tasks_;
};

base::Status Win32WindowImpl::show() {
  app_.post([this] {
    if (unavailable_) {
      show_unavailable();
      return;
    }
    if (hwnd_) ShowWindow(hwnd_.get(), SW_SHOW);
  });
  return base::ok_status();
}

void Win32WindowImpl::show_unavailable() {
  // One box at a time; it runs its own loop, so the app keeps working while it is open.
  if (box_open_) return;
  box_open_ = true;
  MessageBoxW(nullptr, wide(*unavailable_).c_str(), wide(app_.config().product_name).c_str(),
              MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
  box_open_ = false;
}

base::Status Win32WindowImpl::hide() {
  app_.post([this] {
    if (hwnd_) ShowWindow(hwnd_.get(), SW_HIDE);
  });
  return base::ok_status();
}

base::Status Win32WindowImpl::unminimize() {
  app_.post([this] {
    if (hwnd_ && IsIconic(hwnd_.get())) ShowWindow(hwnd_.get(), SW_RESTORE);
  });
  return base::ok_status();
}

base::Status Win32WindowImpl::set_focus() {
  app_.post([this] {
    if (hwnd_ && !unavailable_) SetForegroundWindow(hwnd_.get());
  });
  return base::ok_status();
}

base::Status Win32MenuItemImpl::set_text(std::string_view text) {
  app_.post([menu = menu_, command = command_, t = wide(text)]() mutable {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = t.data();
    SetMenuItemInfoW(menu, command, FALSE, &info);
  });
  return base::ok_status();
}

base::Status Win32MenuItemImpl::set_enabled(bool enabled) {
  app_.post([menu = menu_, command = command_, enabled] {
    EnableMenuItem(menu, command, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
  });
  return base::ok_status();
}

class Win32BuilderImpl final : public RegisteringBuilder {
 public:
  explicit Win32BuilderImpl(Win32Options options) : options_(std::move(options)) {}

  base::Status run(AppConfig config) override {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // The web view's callbacks arrive through this thread's messages, in its apartment.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) return base::Error("cannot start COM: " + base::os_error_text(static_cast<int>(com)));
    auto app = std::make_shared<Win32AppImpl>(std::move(config), std::move(options_), take_registrations());
    SELK_TRY(app->build());
    SELK_TRY(start_built_app(
        app, app->registrations(), [&app] { app->start_web_views(); }, app->options().on_started));
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    return base::Error("the event loop ended");
  }

 private:
  Win32Options options_;
};

}  // namespace

std::unique_ptr<Builder> make_win32_builder(Win32Options options) {
  return std::make_unique<Win32BuilderImpl>(std::move(options));
}

}  // namespace selk::app::platform
