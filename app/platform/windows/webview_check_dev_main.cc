// selk-webview-check: the web view host inside the Win32 framework, against the fake WebView2
// runtime (testing/fake_webview2_loader/) that sits beside this program as its WebView2Loader.dll,
// for the Windows-build test under Wine. A checker thread reads what the host set up (bridge
// script, resource filter, settings, the first page), then raises the view's events and prints
// what came back: served assets with their headers, navigations kept or cancelled, new windows
// refused, page calls answered (also from another thread and for unknown commands), pages of other
// origins refused, events to the page, and the view following the window's size. Ends with exit
// code 0 after its lines; "FAIL: …" and 1 when a step cannot be made. With the argument
// "no-runtime" the fake's environment fails as without an installed runtime, and the program
// prints the framework's line and the window's message box instead.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/windows/testing/fake_webview2_driver.h"
#include "app/platform/windows/win32_framework.h"
#include "app/startup.h"
#include "base/os/wide_win.h"

std::span<const selk::app::Asset> embedded_asset_list();

namespace {

using namespace selk::app;
namespace fake = platform::fake_webview2;
using selk::base::win::from_wide_lenient;

std::mutex g_mu;  // guards g_lines (std::mutex)
std::vector<std::string> g_lines;
std::shared_ptr<App> g_app;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

[[noreturn]] void fail(const std::string& why) {
  say("FAIL: " + why);
  ExitProcess(1);
}

fake::CallFn driver() {
  HMODULE loader = GetModuleHandleW(L"WebView2Loader.dll");
  auto call =
      loader != nullptr
          ? reinterpret_cast<fake::CallFn>(reinterpret_cast<void*>(GetProcAddress(loader, fake::kCallExport)))
          : nullptr;
  if (call == nullptr) fail("the fake runtime is not loaded");
  return call;
}

std::unique_ptr<fake::Request> call(fake::Op op, const wchar_t* a = nullptr, const wchar_t* b = nullptr) {
  auto r = std::make_unique<fake::Request>();
  r->op = op;
  r->a = a;
  r->b = b;
  if (driver()(r.get()) != 0) fail("the fake runtime has no view");
  return r;
}

void print_lines(const std::string& label, const wchar_t* text) {
  std::string all = from_wide_lenient(text);
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    if (end > start) say(label + all.substr(start, end - start));
    start = end + 1;
  }
}

void posted(const char* after) {
  auto r = call(fake::Op::kPosted);
  print_lines(std::string("posted after ") + after + ": ", r->out);
}

void check() {
  // The view is made through the runtime's callbacks after start.
  HMODULE loader = nullptr;
  for (int i = 0; i < 100 && loader == nullptr; ++i) {
    loader = GetModuleHandleW(L"WebView2Loader.dll");
    if (loader == nullptr) Sleep(50);
  }
  auto ready = std::make_unique<fake::Request>();
  for (int i = 0; i < 100; ++i) {
    ready->op = fake::Op::kReport;
    if (loader != nullptr && driver()(ready.get()) == 0 && wcsstr(ready->out, L"navigate: ") != nullptr)
      break;
    Sleep(50);
  }
  print_lines("", ready->out);

  const AssetTable assets(embedded_asset_list());
  for (const wchar_t* uri : {L"https://app.selk.invalid/", L"https://app.selk.invalid/settings/access?x=1",
                             L"https://app.selk.invalid/assets/missing.js", L"https://example.com/"}) {
    auto r = call(fake::Op::kResource, uri);
    std::string headers = from_wide_lenient(r->out);
    for (auto& c : headers) {
      if (c == '\r' || c == '\n') c = '|';
    }
    say("resource " + from_wide_lenient(uri) + ": " + std::to_string(r->result) + " " + headers);
    if (r->result == 200) {
      auto expected = asset_bytes(*assets.find_page("/"));
      const bool same =
          expected.ok() && expected->size() == r->body_size && r->body_size <= sizeof r->body &&
          std::equal(expected->begin(), expected->end(), reinterpret_cast<const std::uint8_t*>(r->body));
      say(std::string("  body is index.html: ") + (same ? "yes" : "no"));
    }
  }

  for (const wchar_t* uri : {L"https://app.selk.invalid/monitor", L"https://example.com/", L"selk://app/"}) {
    say("navigation to " + from_wide_lenient(uri) + ": " +
        (call(fake::Op::kNavigation, uri)->result ? "cancelled" : "allowed"));
  }
  say(std::string("new window: ") +
      (call(fake::Op::kNewWindow, L"https://example.com/")->result ? "refused" : "opened"));

  const wchar_t* own = L"https://app.selk.invalid/index.html";
  call(fake::Op::kMessage, own, LR"({"id":1,"command":"echo","args":{"a":"ü"}})");
  call(fake::Op::kMessage, own, LR"({"id":2,"command":"nope"})");
  call(fake::Op::kMessage, own, LR"({"id":3,"command":7})");
  call(fake::Op::kMessage, own, L"not json");
  call(fake::Op::kMessage, L"https://example.com/", LR"({"id":4,"command":"echo"})");
  // The echo answers from a thread of its own: wait for it to reach the loop.
  Sleep(300);
  posted("calls");

  (void)g_app->emit("vantle://navigate", selk::base::json::Value("/settings"));
  Sleep(200);
  posted("emit");

  HWND main = FindWindowW(platform::kMainWindowClass, nullptr);
  (void)g_app->window("main")->show();
  for (int i = 0; i < 100 && !IsWindowVisible(main); ++i) Sleep(20);
  say(std::string("visible after show: ") + (IsWindowVisible(main) ? "yes" : "no"));
  RECT r{0, 0, 800, 640};
  AdjustWindowRectExForDpi(&r, WS_OVERLAPPEDWINDOW, FALSE, 0, GetDpiForWindow(main));
  SetWindowPos(main, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
  print_lines("after resize ", call(fake::Op::kReport)->out);
  {
    std::lock_guard<std::mutex> lock(g_mu);
    for (const auto& l : g_lines) say("line: " + l);
  }
  g_app->exit(0);
}

// The loader is there but the runtime is not: one line, and the window's show gives a box.
void check_no_runtime() {
  std::string line;
  for (int i = 0; i < 100 && line.empty(); ++i) {
    {
      std::lock_guard<std::mutex> lock(g_mu);
      if (!g_lines.empty()) line = g_lines.front();
    }
    if (line.empty()) Sleep(50);
  }
  say("line: " + line);
  (void)g_app->window("main")->show();
  HWND box = nullptr;
  for (int i = 0; i < 100 && box == nullptr; ++i) {
    box = FindWindowW(L"#32770", L"Selk Vantle");
    if (box == nullptr) Sleep(50);
  }
  if (box == nullptr) fail("showing the window without a runtime gave no message box");
  wchar_t text[512] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 512);
  say("message box: " + from_wide_lenient(text));
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  g_app->exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const bool no_runtime = argc > 1 && std::string(argv[1]) == "no-runtime";
  if (no_runtime) SetEnvironmentVariableW(L"SELK_FAKE_WEBVIEW", L"no-runtime");
  platform::Win32Options options{AssetTable(embedded_asset_list()), nullptr, nullptr};
  options.log = [](std::string_view line) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_lines.emplace_back(line);
  };
  options.on_started = [no_runtime](std::shared_ptr<App> app) {
    g_app = app;
    std::thread(no_runtime ? check_no_runtime : check).detach();
  };
  auto builder = platform::make_win32_builder(std::move(options));
  builder->on_window_event(on_window_event);
  builder->invoke_handler(
      [](std::string_view name, CommandPayload payload, std::shared_ptr<App>, Resolver resolver) {
        if (name != "echo") return false;
        std::thread([args = std::move(payload.args), resolver] { resolver(args); }).detach();
        return true;
      });
  selk::base::Status s = builder->run(app_config("https://household.selk.invalid"));
  say("FAIL: " + (s.ok() ? std::string("the event loop ended") : s.error().message()));
  return 1;
}
