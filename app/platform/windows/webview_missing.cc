#include "app/platform/windows/webview_missing.h"

namespace selk::app::platform {
namespace {

bool means_no_runtime(std::string_view reason) {
  const bool loader_missing = reason.find("WebView2Loader.dll") != std::string_view::npos &&
                              reason.find("(os error 126)") != std::string_view::npos;
  const bool runtime_missing =
      reason.find("WebView2 runtime did not start (0x80070002)") != std::string_view::npos;
  return loader_missing || runtime_missing;
}

}  // namespace

std::string web_view_failure_text(std::string_view product, std::string_view reason) {
  if (!means_no_runtime(reason)) return std::string(reason);
  const std::string name(product);
  return name + " needs the Microsoft Edge WebView2 Runtime to show its window: install it from " +
         std::string(kWebViewRuntimeDownload) + ", then open " + name +
         " again; the tray icon works meanwhile (" + std::string(reason) + ")";
}

}  // namespace selk::app::platform
