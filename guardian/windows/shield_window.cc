#include "guardian/windows/shield_window.h"

#include <windows.h>

#include <mutex>

#include "base/os/wide_win.h"
#include "guardian/common/console/shield_layout.h"

namespace selk::guardian {
namespace {

constexpr const wchar_t* kShieldClass = L"SelkShield";
constexpr UINT_PTR kShieldTimer = 1;
constexpr UINT kShieldTimerMs = 500;
constexpr COLORREF kBackground = RGB(0x12, 0x12, 0x12);
constexpr COLORREF kForeground = RGB(0xF2, 0xF2, 0xF2);
constexpr UINT kTextFormat = DT_WORDBREAK | DT_CENTER | DT_NOPREFIX;

// Set once, before the window exists; read by every paint. Empty: paint the background only.
std::once_flag shield_text_once;
std::wstring shield_text;

void cover_screen(HWND window) {
  SetWindowPos(window, HWND_TOPMOST, GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
               GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN),
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void paint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client{};
  GetClientRect(window, &client);
  HBRUSH brush = CreateSolidBrush(kBackground);
  FillRect(dc, &client, brush);
  DeleteObject(brush);
  HFONT font = CreateFontW(-34, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
  HGDIOBJ previous = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kForeground);
  if (!shield_text.empty()) {
    const int32_t width = client.right - client.left;
    const int32_t height = client.bottom - client.top;
    const int length = static_cast<int>(shield_text.size());
    const ShieldRect measure = shield_measure_rect(width);
    RECT measured{measure.left, measure.top, measure.right, measure.bottom};
    DrawTextW(dc, shield_text.c_str(), length, &measured, DT_CALCRECT | kTextFormat);
    const ShieldRect place = shield_text_rect(width, height, measured.bottom - measured.top);
    RECT target{place.left, place.top, place.right, place.bottom};
    DrawTextW(dc, shield_text.c_str(), length, &target, kTextFormat);
  }
  SelectObject(dc, previous);
  DeleteObject(font);
  EndPaint(window, &ps);
}

LRESULT CALLBACK shield_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_PAINT:
      paint(window);
      return 0;
    case WM_CLOSE:       // the shield refuses to close
    case WM_SYSCOMMAND:  // no move, size, minimise or close from the system menu or the keyboard
      return 0;
    case WM_QUERYENDSESSION:  // a log-off may go ahead
      return TRUE;
    case WM_ERASEBKGND:  // the paint covers everything
      return 1;
    case WM_DISPLAYCHANGE:
      cover_screen(window);
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_TIMER:
      cover_screen(window);
      SetForegroundWindow(window);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

int32_t run_shield_window(const std::optional<std::string>& text) {
  std::call_once(shield_text_once, [&] {
    if (text) shield_text = base::win::to_wide(*text).value_or(std::wstring());
  });
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.style = 0;
  window_class.lpfnWndProc = shield_window_proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = kShieldClass;
  if (RegisterClassW(&window_class) == 0) return 1;
  HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kShieldClass, L"Selk",
                                WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  cover_screen(window);
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  SetTimer(window, kShieldTimer, kShieldTimerMs, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Our timer has no callback; one that names a callback came from elsewhere.
    if (msg.message == WM_TIMER && msg.lParam != 0) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

}  // namespace selk::guardian
