// What a test asks of the fake WebView2 runtime (testing/fake_webview2_loader/, built as a
// WebView2Loader.dll of its own): `selk_fake_webview_call`, exported by that DLL, runs one request
// on the thread that made the fake's web view (the host's event loop) and fills in the answer.
// Test support, Windows build only.
#pragma once

#include <cstddef>

namespace selk::app::platform::fake_webview2 {

enum class Op : int {
  kReport,      // out: one line per fact the host set up ("navigate: …", "script: …", …)
  kMessage,     // a page message: a = the page's address, b = the JSON text
  kNavigation,  // a navigation starting to a: result = whether the host cancelled it
  kNewWindow,   // a new window asked for a: result = whether the host handled it
  kResource,    // a request for a: result = the status (0: no response), out = headers, body
  kPosted,      // out: the JSON texts posted to the page since the last kPosted, one a line
};

struct Request {
  Op op = Op::kReport;
  const wchar_t* a = nullptr;
  const wchar_t* b = nullptr;
  int result = 0;
  wchar_t out[16384] = {};
  char body[1 << 16] = {};
  std::size_t body_size = 0;  // may exceed sizeof body, which then holds the start
};

// The DLL's export: returns 0 once the request ran, -1 before the fake's view exists.
using CallFn = int (*)(Request* request);
inline constexpr char kCallExport[] = "selk_fake_webview_call";

}  // namespace selk::app::platform::fake_webview2
