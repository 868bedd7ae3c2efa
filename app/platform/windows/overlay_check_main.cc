// Drives the real overlay thread for the Windows build's screen tests, one command a line on
// standard input, one answer a line on standard output:
//   show message|nudge|cover|hold <text>    show lock <ms from now> <text>    clear
//     -> "ok" or "error: {text}"
//   state                                  -> "state: none" or "state: {kind} {text}"
//   events <ms>                            -> "event: dismissed" | "event: lock_ended" |
//                                             "event: defeated {detail}" for each event within
//                                             <ms>, then "events: done"
//   layout cover|lock|hold <body>          -> "title|body|lower|button: L T R B" in screen pixels,
//                                             for the first cover window, measured as it paints
//   quit
// As a helper process of its own (another program's windows, for the covers to defend against):
//   --minimize-cover                       minimizes the first cover window and exits
//   --topmost <L> <T> <R> <B> <ms>         holds a topmost window there for <ms>, then exits; the
//                                          window is owned by the first cover, so that it stays
//                                          above the covers however often they are raised
//   --log-keys <ms>                        installs a low-level keyboard hook of its own for <ms>
//                                          and prints "key down|up {vk, hex}" for each key it sees
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "app/platform/windows/overlay_client.h"
#include "app/platform/windows/overlay_gdi_win.h"
#include "app/platform/windows/overlay_layout.h"
#include "app/platform/windows/overlay_window_system_win.h"
#include "base/clock.h"

namespace {

using namespace selk;
using app::platform::ScreenRect;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string rest_of(std::istringstream& in) {
  std::string rest;
  std::getline(in, rest);
  if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  return rest;
}

void say_status(const base::Status& s) { say(s.ok() ? "ok" : "error: " + s.error().message()); }

std::string describe(const vantle::Intervention& i) {
  struct {
    std::string operator()(const vantle::InterventionMessage& m) { return "message " + m.text; }
    std::string operator()(const vantle::InterventionNudge& n) { return "nudge " + n.text; }
    std::string operator()(const vantle::InterventionCover& c) { return "cover " + c.text; }
    std::string operator()(const vantle::InterventionLock& l) { return "lock " + l.text; }
    std::string operator()(const vantle::InterventionHold& h) { return "hold " + h.reason; }
  } visit;
  return std::visit(visit, i);
}

void print_layout(const std::string& mode, const std::string& body) {
  HWND cover = FindWindowW(app::platform::kOverlayCoverClass, nullptr);
  if (cover == nullptr) {
    say("error: no cover window");
    return;
  }
  RECT client{};
  GetClientRect(cover, &client);
  POINT origin{0, 0};
  ClientToScreen(cover, &origin);
  const std::int32_t dpi = app::platform::win32::window_dpi(cover);
  std::string title = mode == "lock"   ? "Locked for a moment"
                      : mode == "hold" ? "Selk can't see right now"
                                       : "Screen covered";
  std::string lower = mode == "lock"   ? "Unlocks in 0:59"
                      : mode == "hold" ? std::string(app::platform::kHoldLine)
                                       : "";
  app::platform::win32::WindowDc dc(cover);
  const app::platform::CoverLayout l = app::platform::win32::measure_cover(
      dc.get(), client.right, client.bottom, dpi, title,
      app::platform::text_or_default(body, "Take a breath."), lower, mode == "cover");
  auto line = [&](const char* name, const ScreenRect& r) {
    say(std::string(name) + ": " + std::to_string(origin.x + r.left) + " " +
        std::to_string(origin.y + r.top) + " " + std::to_string(origin.x + r.right) + " " +
        std::to_string(origin.y + r.bottom));
  };
  line("title", l.title);
  line("body", l.body);
  line("lower", l.lower);
  line("button", l.button);
}

int drive() {
  std::unique_ptr<vantle::Enforcer> overlay = std::make_unique<app::platform::OverlayClient>(
      app::platform::make_overlay_threads(), std::make_shared<base::SystemClock>());
  std::string text;
  while (std::getline(std::cin, text)) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::istringstream in(text);
    std::string command;
    in >> command;
    if (command == "show") {
      std::string kind;
      in >> kind;
      vantle::Intervention i;
      if (kind == "lock") {
        long long ms = 0;
        in >> ms;
        i = vantle::InterventionLock{rest_of(in), base::SystemClock::instance().now_ms() + ms};
      } else {
        std::string t = rest_of(in);
        if (kind == "message")
          i = vantle::InterventionMessage{t};
        else if (kind == "nudge")
          i = vantle::InterventionNudge{t};
        else if (kind == "cover")
          i = vantle::InterventionCover{t};
        else if (kind == "hold")
          i = vantle::InterventionHold{t};
        else {
          say("error: unknown kind " + kind);
          continue;
        }
      }
      say_status(overlay->show(i));
    } else if (command == "clear") {
      say_status(overlay->clear());
    } else if (command == "state") {
      std::optional<vantle::Intervention> s = overlay->state();
      say(s ? "state: " + describe(*s) : "state: none");
    } else if (command == "events") {
      long long ms = 0;
      in >> ms;
      const std::int64_t end = base::SystemClock::instance().monotonic_ms() + ms;
      do {
        while (std::optional<vantle::OverlayEvent> e = overlay->poll_events()) {
          if (std::holds_alternative<vantle::OverlayDismissed>(*e))
            say("event: dismissed");
          else if (std::holds_alternative<vantle::OverlayLockEnded>(*e))
            say("event: lock_ended");
          else
            say("event: defeated " + std::get<vantle::OverlayDefeated>(*e).detail);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      } while (base::SystemClock::instance().monotonic_ms() < end);
      say("events: done");
    } else if (command == "layout") {
      std::string mode;
      in >> mode;
      print_layout(mode, rest_of(in));
    } else if (command == "quit") {
      break;
    } else if (!command.empty()) {
      say("error: unknown command " + command);
    }
  }
  overlay.reset();
  // The overlay thread takes its windows down after the client is gone.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return 0;
}

LRESULT CALLBACK plain_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

int hold_topmost(int left, int top, int right, int bottom, int ms) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = plain_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = CreateSolidBrush(RGB(200, 30, 40));
  wc.lpszClassName = L"SelkOverlayCheckAbove";
  RegisterClassW(&wc);
  HWND owner = FindWindowW(app::platform::kOverlayCoverClass, nullptr);
  HWND w =
      CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, wc.lpszClassName, L"above",
                      WS_POPUP, left, top, right - left, bottom - top, owner, nullptr, wc.hInstance, nullptr);
  if (w == nullptr) return 1;
  const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
  // Keeps itself on top, as a window that means to stay above the covers would.
  while (static_cast<LONG>(end - GetTickCount()) > 0) {
    SetWindowPos(w, HWND_TOPMOST, left, top, right - left, bottom - top, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(50);
  }
  DestroyWindow(w);
  return 0;
}

LRESULT CALLBACK log_key(int code, WPARAM message, LPARAM lparam) {
  if (code == HC_ACTION) {
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
    const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    char line[40];
    std::snprintf(line, sizeof line, "key %s %02lx", down ? "down" : "up",
                  static_cast<unsigned long>(key->vkCode));
    say(line);
  }
  return CallNextHookEx(nullptr, code, message, lparam);
}

int log_keys(int ms) {
  HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, log_key, GetModuleHandleW(nullptr), 0);
  if (hook == nullptr) return 1;
  say("logging");
  const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
  while (static_cast<LONG>(end - GetTickCount()) > 0) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  UnhookWindowsHookEx(hook);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  if (argc >= 2 && std::string(argv[1]) == "--minimize-cover") {
    HWND cover = FindWindowW(app::platform::kOverlayCoverClass, nullptr);
    if (cover == nullptr) return 1;
    ShowWindow(cover, SW_MINIMIZE);
    return 0;
  }
  if (argc >= 3 && std::string(argv[1]) == "--log-keys") return log_keys(std::stoi(argv[2]));
  if (argc >= 7 && std::string(argv[1]) == "--topmost")
    return hold_topmost(std::stoi(argv[2]), std::stoi(argv[3]), std::stoi(argv[4]), std::stoi(argv[5]),
                        std::stoi(argv[6]));
  return drive();
}
