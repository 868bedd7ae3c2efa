// The web view inside one of the app's windows: WebView2, reached through our own declarations
// (webview2_win.h) and its loader, WebView2Loader.dll, which the product's setup places beside
// selk-app.exe. The loader is loaded only from the program's own folder by full path, never
// through the search path, so a planted DLL elsewhere cannot answer.
//
// The host serves the front end from the asset table on the app's one origin (web_bridge.h),
// injects the bridge script into every page, hands page messages of that origin to `on_message`,
// cancels every navigation to another origin and refuses new windows.
//
// Threads: created and used on the window's thread (the framework's event loop), whose messages
// carry the runtime's callbacks. Windows build only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "app/asset_table.h"
#include "base/result.h"

namespace selk::app::platform {

struct WebViewSpec {
  HWND parent = nullptr;
  std::string user_data_folder;  // the runtime's profile, under the app-data folder
  const AssetTable* assets = nullptr;
  std::string content_policy;  // sent with every served asset
  std::string start_path;      // "index.html"
  // A page message of the app's origin: the JSON text the page posted.
  std::function<void(const std::string& json)> on_message;
  // The view could not be made after all (no runtime): the reason, once.
  std::function<void(const std::string& reason)> on_failed;
  // One diagnostic line (a navigation refused, an asset that cannot be served).
  std::function<void(const std::string& line)> log;
};

class WebViewHost {
 public:
  // Loads the loader and starts making the view; the rest happens in the runtime's callbacks.
  // Fails with the reason when the loader is missing or refuses at once, e.g.
  // "C:\Program Files\Selk\WebView2Loader.dll: The specified module could not be found.".
  [[nodiscard]] static base::Result<std::unique_ptr<WebViewHost>> start(WebViewSpec spec);
  virtual ~WebViewHost() = default;

  // Fits the view to the parent's client area.
  virtual void resize() = 0;
  // Posts a JSON text to the page; dropped while the view is not ready.
  virtual void post_json(const std::string& json) = 0;
};

}  // namespace selk::app::platform
