// What a person reads when the app's window cannot show its page because the Microsoft Edge
// WebView2 Runtime is not on the PC. Without it the loader (WebView2Loader.dll) cannot be loaded
// ("The specified module could not be found", os error 126) or the runtime does not start
// (0x80070002, file not found); either way the person is told in words what is needed and where
// to get it, the system's own reason after it in brackets. The tray keeps running meanwhile.
//
// Pure function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace selk::app::platform {

// Microsoft's download of the runtime's installer (the "Evergreen Bootstrapper").
inline constexpr std::string_view kWebViewRuntimeDownload =
    "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

// `reason` (the host's failure text) told for a person when it means a missing runtime:
// "{product} needs the Microsoft Edge WebView2 Runtime to show its window: install it from {link},
// then open {product} again; the tray icon works meanwhile ({reason})". Any other reason is
// returned unchanged.
std::string web_view_failure_text(std::string_view product, std::string_view reason);

}  // namespace selk::app::platform
