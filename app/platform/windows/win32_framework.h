// The framework layer's Windows form (app/framework.h): Win32 windows, each hosting the front end
// in WebView2 (webview_host_win.h), a tray icon in the notification area with its popup menu, the
// roaming app-data folder, events to the pages and exit with a code.
//
// Windows open hidden at their logical size for their monitor's DPI and keep their minimum size;
// a close request goes to the window-event handler, which may keep the window (it is then left as
// it is: start-up hides "main"). The tray menu opens on a right click, and on a left click when
// asked; a click on an item that is disabled at that moment is dropped. Without the web view
// (no loader beside the program, no runtime) the app runs on with its tray: the framework writes
// "selk: the window cannot show {product}: {reason}" once, and showing the window shows that line
// in a message box instead.
//
// Threads: `run` makes the calling thread the event loop (a single-threaded COM apartment);
// `App` may be used from any thread: its calls reach the loop as posted tasks. Windows build only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "app/asset_table.h"
#include "app/framework.h"

namespace selk::app::platform {

// Window classes, for tests and helpers that look for the app's windows.
inline constexpr wchar_t kMainWindowClass[] = L"SelkVantleWindow";
inline constexpr wchar_t kTrayWindowClass[] = L"SelkVantleTray";
// The tray window's messages: the icon's notifications (the mouse message in lParam), and a menu
// click as WM_COMMAND with kFirstMenuCommand + the entry's position in the menu.
inline constexpr std::uint32_t kTrayNotifyMessage = 0x8000 + 1;  // WM_APP + 1
inline constexpr std::uint32_t kFirstMenuCommand = 1000;
// The application's icon in the program's resources.
inline constexpr int kAppIconResource = 1;

struct Win32Options {
  AssetTable assets;
  // One diagnostic line; standard error when unset.
  std::function<void(std::string_view line)> log;
  // Called on the event loop once the set-up step succeeded (test programs).
  std::function<void(std::shared_ptr<App> app)> on_started;
};

// "selk: the window cannot show {product}: {reason}"
std::string window_unavailable_line(std::string_view product, std::string_view reason);

std::unique_ptr<Builder> make_win32_builder(Win32Options options);

}  // namespace selk::app::platform
