// selk-framework-check: the framework layer's Windows form under Wine, for the Windows-build test.
// It runs the Win32 builder with the app's own configuration and tray menu, and a checker thread
// that reads back what a person would meet: the main window (title, client size, minimum size,
// hidden at start, hidden again on close), the tray menu as it pops up on a left and a right click
// (13 entries with their texts and enabled states, before and after changes through the menu
// items), a click reaching the menu handler, the line and message box of a window whose web view
// cannot be made (no loader beside this program), and the app-data folder. It prints one line per
// fact and ends through the tray's quit item, with exit code 0; a check that cannot be made prints
// "FAIL: …" and ends with 1. With the argument "sizes" it ends after the window's sizes.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/windows/win32_framework.h"
#include "app/startup.h"
#include "app/tray.h"
#include "base/os/wide_win.h"

namespace {

using namespace selk::app;
using selk::base::win::from_wide_lenient;

std::mutex g_mu;  // guards g_lines, g_events, g_items (std::mutex)
std::vector<std::string> g_lines;
std::vector<std::string> g_events;
std::vector<std::shared_ptr<MenuItem>> g_items;
std::shared_ptr<App> g_app;
bool g_sizes_only = false;  // "sizes": the window's sizes only (a run at another DPI)

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

[[noreturn]] void fail(const std::string& why) {
  say("FAIL: " + why);
  ExitProcess(1);
}

template <typename Pred>
bool wait_until(Pred pred, DWORD ms = 5000) {
  const DWORD end = GetTickCount() + ms;
  while (static_cast<LONG>(end - GetTickCount()) > 0) {
    if (pred()) return true;
    Sleep(20);
  }
  return pred();
}

std::string text_of(HWND hwnd) {
  wchar_t buffer[512] = {};
  GetWindowTextW(hwnd, buffer, 512);
  return from_wide_lenient(buffer);
}

// Clicks the tray icon with `mouse`, reads the popup menu's entries, and closes it.
void read_menu(HWND tray, UINT mouse, const char* label) {
  PostMessageW(tray, platform::kTrayNotifyMessage, 1, mouse);
  HWND popup = nullptr;
  if (!wait_until(
          [&] { return (popup = FindWindowW(L"#32768", nullptr)) != nullptr && IsWindowVisible(popup); })) {
    fail(std::string("no menu popped up on the ") + label);
  }
  auto menu = reinterpret_cast<HMENU>(SendMessageW(popup, 0x01E1 /* MN_GETHMENU */, 0, 0));
  if (menu == nullptr) fail("the popup menu gave no handle");
  const int count = GetMenuItemCount(menu);
  say(std::string(label) + " entries: " + std::to_string(count));
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOW info{};
    wchar_t text[256] = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING | MIIM_ID;
    info.dwTypeData = text;
    info.cch = 255;
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    if ((info.fType & MFT_SEPARATOR) != 0) {
      say(std::string(label) + " " + std::to_string(i + 1) + ": separator");
      continue;
    }
    const bool enabled = (info.fState & MFS_GRAYED) == 0;
    say(std::string(label) + " " + std::to_string(i + 1) + ": " + std::to_string(info.wID) + " " +
        from_wide_lenient(text) + (enabled ? " (enabled)" : " (disabled)"));
  }
  PostMessageW(tray, WM_CANCELMODE, 0, 0);
  if (!wait_until([&] { return FindWindowW(L"#32768", nullptr) == nullptr || !IsWindowVisible(popup); })) {
    fail(std::string("the menu of the ") + label + " did not close");
  }
}

void check() {
  HWND main = nullptr;
  HWND tray = nullptr;
  if (!wait_until([&] {
        main = FindWindowW(platform::kMainWindowClass, nullptr);
        tray = FindWindowW(platform::kTrayWindowClass, nullptr);
        return main != nullptr && tray != nullptr;
      })) {
    fail("the main window or the tray window was not made");
  }
  say("title: " + text_of(main));
  say(std::string("visible at start: ") + (IsWindowVisible(main) ? "yes" : "no"));
  say("dpi: " + std::to_string(GetDpiForWindow(main)));
  RECT client{};
  GetClientRect(main, &client);
  say("client: " + std::to_string(client.right) + "x" + std::to_string(client.bottom));
  // Shrinking below the minimum stops at the minimum.
  SetWindowPos(main, nullptr, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  GetClientRect(main, &client);
  say("client at the smallest: " + std::to_string(client.right) + "x" + std::to_string(client.bottom));
  if (g_sizes_only) g_app->exit(0);

  read_menu(tray, WM_LBUTTONUP, "left click");
  {
    std::lock_guard<std::mutex> lock(g_mu);
    for (auto& item : g_items) {
      if (item->id() == "status") (void)item->set_text("Monitoring");
      if (item->id() == "resume") (void)item->set_enabled(true);
      if (item->id() == "quit") (void)item->set_enabled(false);
    }
  }
  read_menu(tray, WM_RBUTTONUP, "right click");

  // "open" is the fifth entry; "quit", disabled just now, must do nothing.
  PostMessageW(tray, WM_COMMAND, platform::kFirstMenuCommand + 12, 0);
  PostMessageW(tray, WM_COMMAND, platform::kFirstMenuCommand + 4, 0);
  if (!wait_until([] {
        std::lock_guard<std::mutex> lock(g_mu);
        return !g_events.empty();
      })) {
    fail("the open item's click did not reach the handler");
  }
  {
    std::lock_guard<std::mutex> lock(g_mu);
    for (const auto& e : g_events) say("menu event: " + e);
  }

  // No web view here: showing the window shows the line in a box.
  (void)g_app->window("main")->show();
  HWND box = nullptr;
  if (!wait_until([&] { return (box = FindWindowW(L"#32770", L"Selk Vantle")) != nullptr; })) {
    fail("showing the window without its web view gave no message box");
  }
  wchar_t box_text[512] = {};
  GetDlgItemTextW(box, 0xFFFF, box_text, 512);
  say("message box: " + from_wide_lenient(box_text));
  say(std::string("visible after show: ") + (IsWindowVisible(main) ? "yes" : "no"));
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  if (!wait_until([&] { return !IsWindow(box); })) fail("the message box did not close");

  // Closing the main window hides it.
  ShowWindow(main, SW_SHOW);
  if (!wait_until([&] { return IsWindowVisible(main) != FALSE; })) fail("the main window did not show");
  PostMessageW(main, WM_CLOSE, 0, 0);
  if (!wait_until([&] { return !IsWindowVisible(main); })) fail("closing the main window did not hide it");
  say(std::string("after close: ") + (IsWindow(main) ? "hidden" : "destroyed"));

  auto dir = g_app->app_data_dir();
  say("app data: " + (dir.ok() ? *dir : "error: " + dir.error().message()));
  {
    std::lock_guard<std::mutex> lock(g_mu);
    for (const auto& l : g_lines) say("line: " + l);
  }
  // Enabled again, the quit item ends the program.
  {
    std::lock_guard<std::mutex> lock(g_mu);
    for (auto& item : g_items) {
      if (item->id() == "quit") (void)item->set_enabled(true);
    }
  }
  PostMessageW(tray, WM_COMMAND, platform::kFirstMenuCommand + 12, 0);
  Sleep(5000);
  fail("the quit item did not end the program");
}

}  // namespace

int main(int argc, char** argv) {
  g_sizes_only = argc > 1 && std::string(argv[1]) == "sizes";
  platform::Win32Options options{AssetTable({}), nullptr, nullptr};
  options.log = [](std::string_view line) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_lines.emplace_back(line);
  };
  options.on_started = [](std::shared_ptr<App> app) {
    g_app = app;
    std::thread(check).detach();
  };
  auto builder = platform::make_win32_builder(std::move(options));
  builder->on_window_event(on_window_event);
  builder->setup([](std::shared_ptr<App> app) -> selk::base::Status {
    TrayIconSpec spec;
    spec.id = "main";
    spec.tooltip = "Selk Vantle";
    spec.on_menu_event = [app](std::string_view id) {
      if (id == "quit") {
        say("menu event: quit");
        app->exit(0);
      }
      std::lock_guard<std::mutex> lock(g_mu);
      g_events.emplace_back(id);
    };
    auto items = app->create_tray(spec, tray_menu());
    if (!items.ok()) return items.error();
    std::lock_guard<std::mutex> lock(g_mu);
    g_items = std::move(*items);
    return selk::base::ok_status();
  });
  selk::base::Status s = builder->run(app_config("https://household.selk.invalid"));
  say("FAIL: " + (s.ok() ? std::string("the event loop ended") : s.error().message()));
  return 1;
}
