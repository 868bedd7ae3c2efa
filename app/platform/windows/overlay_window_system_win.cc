// The overlay's window calls on Win32, and its text measuring and drawing.
#include "app/platform/windows/overlay_window_system_win.h"

#include <windows.h>
#include <dwmapi.h>

#include <algorithm>

#include "app/platform/windows/cover_keys.h"
#include "app/platform/windows/overlay_gdi_win.h"
#include "app/platform/windows/win32_declarations_win.h"
#include "base/os/error.h"
#include "base/os/wide_win.h"

namespace selk::app::platform {
namespace win32 {
namespace {

std::wstring wide_for_display(std::string_view text) {
  std::optional<std::wstring> wide = base::win::to_wide(text);
  return wide ? *wide : std::wstring();
}

RECT to_rect(const ScreenRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

}  // namespace

std::int32_t window_dpi(HWND window) {
  const UINT dpi = GetDpiForWindow(window);
  return std::max<std::int32_t>(static_cast<std::int32_t>(dpi), 96);
}

GdiObject<HFONT> make_font(OverlayFont font, std::int32_t dpi) {
  const OverlayFontSpec spec = overlay_font_spec(font);
  return GdiObject<HFONT>(CreateFontW(-scale(spec.size, dpi), 0, 0, 0, spec.weight, FALSE, FALSE, FALSE,
                                      DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                      CLEARTYPE_QUALITY, FF_SWISS | DEFAULT_PITCH, L"Segoe UI"));
}

std::int32_t measure_text(HDC dc, HFONT font, std::string_view text, std::int32_t width, UINT format) {
  if (text.empty() || dc == nullptr) return 0;
  std::wstring wide = wide_for_display(text);
  Selected selected(dc, font);
  RECT r{0, 0, std::max<std::int32_t>(width, 1), 0};
  DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &r, format | DT_CALCRECT | DT_NOPREFIX);
  return static_cast<std::int32_t>(r.bottom - r.top);
}

void draw_text(HDC dc, HFONT font, COLORREF colour, std::string_view text, const ScreenRect& rect,
               UINT format) {
  if (text.empty()) return;
  std::wstring wide = wide_for_display(text);
  Selected selected(dc, font);
  SetTextColor(dc, colour);
  RECT r = to_rect(rect);
  DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &r, format | DT_NOPREFIX);
}

CoverLayout measure_cover(HDC dc, std::int32_t width, std::int32_t height, std::int32_t dpi,
                          std::string_view title, std::string_view body, std::string_view lower,
                          bool has_button) {
  GdiObject<HFONT> title_font = make_font(OverlayFont::kCoverTitle, dpi);
  GdiObject<HFONT> body_font = make_font(OverlayFont::kCoverBody, dpi);
  GdiObject<HFONT> lower_font = make_font(OverlayFont::kCountdown, dpi);
  const std::int32_t cw = cover_column_width(width, dpi);
  const std::int32_t th = measure_text(dc, title_font.get(), title, cw, DT_SINGLELINE);
  const std::int32_t bh = measure_text(dc, body_font.get(), body, cw, DT_CENTER | DT_WORDBREAK);
  const std::int32_t lh = measure_text(dc, body_font.get(), "Ag", cw, DT_SINGLELINE);
  const std::int32_t lowh = measure_text(dc, lower_font.get(), lower, cw, DT_CENTER | DT_WORDBREAK);
  return cover_layout(width, height, dpi, th, bh, lh, lowh, has_button);
}

}  // namespace win32

namespace {

HWND to_hwnd(WindowHandle w) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w)); }
WindowHandle from_hwnd(HWND w) { return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(w)); }

class Win32OverlayWindowSystem final : public OverlayWindowSystem {
 public:
  explicit Win32OverlayWindowSystem(HINSTANCE module) : module_(module) {}

  base::Result<WindowHandle> create_window(OverlayWindowKind kind, const ScreenRect& r,
                                           bool activatable) override {
    DWORD ex = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
    const wchar_t* cls = kOverlayCoverClass;
    if (kind == OverlayWindowKind::kToast) {
      ex |= WS_EX_LAYERED | WS_EX_NOACTIVATE;
      cls = kOverlayToastClass;
    } else if (!activatable) {
      ex |= WS_EX_NOACTIVATE;
    }
    HWND w = CreateWindowExW(ex, cls, L"Selk Vantle", WS_POPUP, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, nullptr, nullptr, module_, nullptr);
    if (w == nullptr) return base::Error(base::os_error_text(static_cast<int>(GetLastError())));
    return from_hwnd(w);
  }
  void destroy_window(WindowHandle w) override { DestroyWindow(to_hwnd(w)); }
  bool is_window(WindowHandle w) const override { return IsWindow(to_hwnd(w)) != FALSE; }
  bool is_shown(WindowHandle w) const override {
    return IsWindowVisible(to_hwnd(w)) != FALSE && IsIconic(to_hwnd(w)) == FALSE;
  }
  void show(WindowHandle w, bool restore) override {
    ShowWindow(to_hwnd(w), restore ? SW_SHOWNOACTIVATE : SW_SHOWNA);
  }
  void place_topmost(WindowHandle w, const ScreenRect& r) override {
    SetWindowPos(to_hwnd(w), HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
  }
  void raise_topmost(WindowHandle w) override {
    SetWindowPos(to_hwnd(w), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  void exclude_from_capture(WindowHandle w) override {
    SetWindowDisplayAffinity(to_hwnd(w), WDA_EXCLUDEFROMCAPTURE);
  }
  void round_corners(WindowHandle w) override {
    DWORD preference = win32::kDwmwcpRound;
    DwmSetWindowAttribute(to_hwnd(w), win32::kDwmwaWindowCornerPreference, &preference, sizeof preference);
  }
  void set_alpha(WindowHandle w, std::uint8_t alpha) override {
    SetLayeredWindowAttributes(to_hwnd(w), 0, alpha, LWA_ALPHA);
  }
  void repaint(WindowHandle w) override { InvalidateRect(to_hwnd(w), nullptr, FALSE); }
  void set_timer(WindowHandle w, std::uint32_t id, std::uint32_t period) override {
    SetTimer(to_hwnd(w), id, period, nullptr);
  }
  void kill_timer(WindowHandle w, std::uint32_t id) override { KillTimer(to_hwnd(w), id); }

  WindowHandle foreground_window() const override { return from_hwnd(GetForegroundWindow()); }
  WindowHandle root_window(WindowHandle w) const override {
    return from_hwnd(GetAncestor(to_hwnd(w), GA_ROOT));
  }
  WindowHandle window_at(std::int32_t x, std::int32_t y) const override {
    return from_hwnd(WindowFromPoint(POINT{x, y}));
  }
  std::uint32_t owner_process_id(WindowHandle w) const override {
    DWORD pid = 0;
    if (GetWindowThreadProcessId(to_hwnd(w), &pid) == 0) return 0;
    return pid;
  }
  std::string class_name(WindowHandle w) const override {
    wchar_t buffer[256] = {};
    int n = GetClassNameW(to_hwnd(w), buffer, 256);
    if (n <= 0) return {};
    return base::win::from_wide_lenient(std::wstring_view(buffer, static_cast<std::size_t>(n)));
  }
  void minimize_async(WindowHandle w) override { ShowWindowAsync(to_hwnd(w), SW_MINIMIZE); }

  std::int32_t dpi(WindowHandle w) const override { return win32::window_dpi(to_hwnd(w)); }
  std::int32_t measure_text(WindowHandle w, OverlayFont font, std::string_view text, std::int32_t width,
                            bool wrap) const override {
    if (text.empty()) return 0;
    win32::WindowDc dc(to_hwnd(w));
    win32::GdiObject<HFONT> f = win32::make_font(font, win32::window_dpi(to_hwnd(w)));
    return win32::measure_text(dc.get(), f.get(), text, width, wrap ? DT_WORDBREAK : DT_SINGLELINE);
  }

  bool is_hung(WindowHandle w) const override { return IsHungAppWindow(to_hwnd(w)) != FALSE; }
  std::uint32_t window_thread(WindowHandle w) const override {
    return GetWindowThreadProcessId(to_hwnd(w), nullptr);
  }
  std::uint32_t current_thread() const override { return GetCurrentThreadId(); }
  void attach_input(std::uint32_t thread, std::uint32_t to, bool attach) override {
    AttachThreadInput(thread, to, attach ? TRUE : FALSE);
  }
  void bring_to_top(WindowHandle w) override { BringWindowToTop(to_hwnd(w)); }
  void set_foreground(WindowHandle w) override { SetForegroundWindow(to_hwnd(w)); }
  void set_focus(WindowHandle w) override { SetFocus(to_hwnd(w)); }

  std::optional<std::uint64_t> install_keyboard_hook() override {
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, cover_keyboard_hook_proc, GetModuleHandleW(nullptr), 0);
    if (hook == nullptr) return std::nullopt;
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(hook));
  }
  void remove_keyboard_hook(std::uint64_t hook) override {
    UnhookWindowsHookEx(reinterpret_cast<HHOOK>(static_cast<std::uintptr_t>(hook)));
  }

 private:
  HINSTANCE module_;
};

}  // namespace

LRESULT CALLBACK cover_keyboard_hook_proc(int code, WPARAM message, LPARAM lparam) {
  const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
  CoverKeyFlags& flags = cover_key_flags();
  if (code != HC_ACTION || key == nullptr || !flags.covered)
    return CallNextHookEx(nullptr, code, message, lparam);
  const bool ctrl = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
  (void)GetAsyncKeyState(VK_SHIFT);
  const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  const bool windows_key = key->vkCode == VK_LWIN || key->vkCode == VK_RWIN;
  // The release of a Windows key takes the flag, so that a later release is never eaten for it.
  const bool swallowed =
      windows_key && !down ? flags.windows_key_swallowed.exchange(false) : flags.windows_key_swallowed.load();
  const CoverKeyDecision decision = cover_key_decision(
      CoverKeyEvent{true, down, key->vkCode, (key->flags & LLKHF_ALTDOWN) != 0}, ctrl, true, swallowed);
  if (windows_key && down) flags.windows_key_swallowed.store(decision.windows_key_swallowed);
  if (decision.swallow) return 1;
  return CallNextHookEx(nullptr, code, message, lparam);
}

std::unique_ptr<OverlayWindowSystem> win32_overlay_window_system(HINSTANCE module) {
  return std::make_unique<Win32OverlayWindowSystem>(module);
}

}  // namespace selk::app::platform
