#include "app/platform/windows/webview_missing.h"

#include <gtest/gtest.h>

namespace selk::app::platform {
namespace {

TEST(WebViewFailureText, AMissingRuntimeIsToldInWords) {
  const std::string told =
      "Selk Vantle needs the Microsoft Edge WebView2 Runtime to show its window: install it from "
      "https://go.microsoft.com/fwlink/p/?LinkId=2124703, then open Selk Vantle again; the tray icon works "
      "meanwhile (";
  struct Case {
    const char* reason;
    bool told;
  } cases[] = {
      // What LoadLibrary answers for the loader on a PC without the runtime.
      {"C:\\Program Files\\Selk\\WebView2Loader.dll: The specified module could not be found. (os error 126)",
       true},
      // The loader present, the runtime not.
      {"the WebView2 runtime did not start (0x80070002)", true},
      {"the WebView2 runtime did not start (0x80004005)", false},
      {"C:\\Program Files\\Selk\\WebView2Loader.dll: Access is denied. (os error 5)", false},
      {"the web view was not made (0x8007000E)", false},
  };
  for (const Case& c : cases) {
    const std::string text = web_view_failure_text("Selk Vantle", c.reason);
    EXPECT_EQ(text, c.told ? told + c.reason + ")" : std::string(c.reason)) << c.reason;
  }
}

}  // namespace
}  // namespace selk::app::platform
