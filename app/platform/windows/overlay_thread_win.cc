// The overlay thread "selk-overlay" on Win32: its window classes and control window, its message
// loop, the window procedures (which borrow the thread's state and hand the work to the portable
// handlers), and the painting of the toast and the covers.
#include <windows.h>
#include <windowsx.h>
#include <wtsapi32.h>

#include "app/platform/windows/cover_enforcement.h"
#include "app/platform/windows/overlay_client.h"
#include "app/platform/windows/overlay_gdi_win.h"
#include "app/platform/windows/overlay_window_system_win.h"
#include "app/platform/windows/overlay_windows.h"
#include "base/os/error.h"
#include "base/os/thread.h"

namespace selk::app::platform {
namespace {

using win32::GdiObject;
using win32::MemoryDc;
using win32::Selected;

HWND to_hwnd(WindowHandle w) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w)); }
WindowHandle from_hwnd(HWND w) { return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(w)); }

constexpr COLORREF rgb(int r, int g, int b) { return RGB(r, g, b); }
constexpr COLORREF kCoverBackground = rgb(12, 12, 14);
constexpr COLORREF kCoverTitleColour = rgb(245, 245, 247);
constexpr COLORREF kCoverBodyColour = rgb(214, 214, 220);
constexpr COLORREF kCoverLowerColour = rgb(160, 160, 170);
constexpr COLORREF kButtonFace = rgb(46, 46, 54);
constexpr COLORREF kButtonHover = rgb(62, 62, 72);
constexpr COLORREF kButtonPressed = rgb(34, 34, 40);
constexpr COLORREF kButtonBorder = rgb(92, 92, 104);
constexpr COLORREF kButtonLabel = rgb(245, 245, 247);
constexpr COLORREF kFocusOutline = rgb(138, 180, 248);
constexpr COLORREF kToastBackground = rgb(255, 255, 255);
constexpr COLORREF kToastBorder = rgb(252, 230, 153);
constexpr COLORREF kToastTitleColour = rgb(140, 102, 13);
constexpr COLORREF kToastBodyColour = rgb(51, 51, 51);

// BeginPaint and EndPaint around one WM_PAINT.
class Painting {
 public:
  explicit Painting(HWND window) : window_(window), dc_(BeginPaint(window, &ps_)) {}
  Painting(const Painting&) = delete;
  Painting& operator=(const Painting&) = delete;
  ~Painting() { EndPaint(window_, &ps_); }
  HDC dc() const { return dc_; }

 private:
  HWND window_;
  PAINTSTRUCT ps_{};
  HDC dc_;
};

// An off-screen picture of a client area, copied to the window when drawn.
class Canvas {
 public:
  Canvas(HDC target, int width, int height)
      : target_(target),
        width_(width),
        height_(height),
        dc_(target),
        bitmap_(CreateCompatibleBitmap(target, width, height)),
        selected_(dc_.get(), bitmap_.get()) {
    SetBkMode(dc_.get(), TRANSPARENT);
  }
  bool ok() const { return dc_.get() != nullptr && bitmap_.get() != nullptr; }
  HDC dc() const { return dc_.get(); }
  void fill(COLORREF colour) {
    GdiObject<HBRUSH> brush(CreateSolidBrush(colour));
    RECT r{0, 0, width_, height_};
    FillRect(dc_.get(), &r, brush.get());
  }
  void copy_out() { BitBlt(target_, 0, 0, width_, height_, dc_.get(), 0, 0, SRCCOPY); }

 private:
  HDC target_;
  int width_, height_;
  MemoryDc dc_;
  GdiObject<HBITMAP> bitmap_;
  Selected selected_;
};

void round_rect(HDC dc, const ScreenRect& r, HBRUSH fill, COLORREF pen_colour, int pen_width, int corner) {
  GdiObject<HPEN> pen(CreatePen(PS_SOLID, pen_width, pen_colour));
  Selected p(dc, pen.get());
  Selected b(dc, fill != nullptr ? static_cast<HGDIOBJ>(fill) : GetStockObject(NULL_BRUSH));
  RoundRect(dc, r.left, r.top, r.right, r.bottom, corner, corner);
}

void paint_toast(HWND window) {
  Painting paint(window);
  OverlayBorrow state;
  if (!state || !state->toast) return;
  RECT client{};
  GetClientRect(window, &client);
  const int w = client.right, h = client.bottom;
  if (w <= 0 || h <= 0) return;
  const std::int32_t dpi = win32::window_dpi(window);
  Canvas canvas(paint.dc(), w, h);
  if (!canvas.ok()) return;
  canvas.fill(kToastBackground);
  GdiObject<HBRUSH> white(CreateSolidBrush(kToastBackground));
  round_rect(canvas.dc(), {0, 0, w, h}, white.get(), kToastBorder, 1, scale(12, dpi));
  const std::int32_t p = scale(14, dpi);
  GdiObject<HFONT> title_font = win32::make_font(OverlayFont::kToastTitle, dpi);
  GdiObject<HFONT> body_font = win32::make_font(OverlayFont::kToastBody, dpi);
  win32::draw_text(canvas.dc(), title_font.get(), kToastTitleColour, state->toast->title,
                   {p, p, w - p, p + scale(20, dpi)}, DT_SINGLELINE | DT_END_ELLIPSIS);
  win32::draw_text(canvas.dc(), body_font.get(), kToastBodyColour, state->toast->body,
                   {p, p + scale(20, dpi) + scale(6, dpi), w - p, h - p}, DT_WORDBREAK | DT_END_ELLIPSIS);
  canvas.copy_out();
}

void paint_cover(HWND window) {
  Painting paint(window);
  OverlayBorrow state;
  if (!state || !state->covers) return;
  const std::string lower = cover_lower_line(*state);
  RECT client{};
  GetClientRect(window, &client);
  const int w = client.right, h = client.bottom;
  if (w <= 0 || h <= 0) return;
  const std::int32_t dpi = win32::window_dpi(window);
  Canvas canvas(paint.dc(), w, h);
  if (!canvas.ok()) return;
  canvas.fill(kCoverBackground);
  const CoverSet& set = *state->covers;
  const bool has_button = set.mode == CoverMode::kCover;
  const CoverLayout layout =
      win32::measure_cover(canvas.dc(), w, h, dpi, set.title, set.body, lower, has_button);
  GdiObject<HFONT> title_font = win32::make_font(OverlayFont::kCoverTitle, dpi);
  GdiObject<HFONT> body_font = win32::make_font(OverlayFont::kCoverBody, dpi);
  GdiObject<HFONT> lower_font = win32::make_font(OverlayFont::kCountdown, dpi);
  win32::draw_text(canvas.dc(), title_font.get(), kCoverTitleColour, set.title, layout.title,
                   DT_CENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  win32::draw_text(canvas.dc(), body_font.get(), kCoverBodyColour, set.body, layout.body,
                   DT_CENTER | DT_WORDBREAK | DT_END_ELLIPSIS);
  win32::draw_text(canvas.dc(), lower_font.get(), kCoverLowerColour, lower, layout.lower,
                   DT_CENTER | DT_WORDBREAK);
  if (has_button) {
    const COLORREF face = set.pressed ? kButtonPressed : set.hover ? kButtonHover : kButtonFace;
    GdiObject<HBRUSH> brush(CreateSolidBrush(face));
    round_rect(canvas.dc(), layout.button, brush.get(), kButtonBorder, 1, scale(10, dpi));
    if (set.focus_outline) {
      const std::int32_t g = scale(4, dpi);
      const ScreenRect& b = layout.button;
      round_rect(canvas.dc(), {b.left - g, b.top - g, b.right + g, b.bottom + g}, nullptr, kFocusOutline,
                 scale(2, dpi), scale(14, dpi));
    }
    GdiObject<HFONT> button_font = win32::make_font(OverlayFont::kButton, dpi);
    win32::draw_text(canvas.dc(), button_font.get(), kButtonLabel, kCoverButtonLabel, layout.button,
                     DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  canvas.copy_out();
  cover_painted(*state, from_hwnd(window), has_button, layout.button);
}

LRESULT CALLBACK toast_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      paint_toast(window);
      return 0;
    case WM_CLOSE:
      return 0;
    case WM_SETCURSOR:
      SetCursor(LoadCursorW(nullptr, IDC_HAND));
      return TRUE;
    case WM_ERASEBKGND:
      return TRUE;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_LBUTTONUP: {
      OverlayBorrow state;
      if (!state) break;
      toast_clicked(*state);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK cover_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const WindowHandle self = from_hwnd(window);
  const std::int32_t x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
  switch (message) {
    case WM_PAINT:
      paint_cover(window);
      return 0;
    case WM_ERASEBKGND:
      return TRUE;
    case WM_CLOSE:
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_SYSCOMMAND:
      switch (wparam & 0xFFF0) {
        case SC_SIZE:
        case SC_MOVE:
        case SC_MINIMIZE:
        case SC_CLOSE:
        case SC_KEYMENU:
        case SC_TASKLIST:
          return 0;
        default:
          break;
      }
      break;
    case WM_WINDOWPOSCHANGING: {
      // Borrowable means nobody on this thread is moving the window: another program is.
      OverlayBorrow state;
      if (!state) break;
      auto* pos = reinterpret_cast<WINDOWPOS*>(lparam);
      pos->flags &= ~static_cast<UINT>(SWP_HIDEWINDOW);
      pos->flags |= SWP_NOMOVE | SWP_NOSIZE;
      if ((pos->flags & SWP_NOZORDER) == 0) pos->hwndInsertAfter = HWND_TOPMOST;
      break;
    }
    case WM_SETCURSOR: {
      OverlayBorrow state;
      POINT at{};
      bool over = false;
      if (state && GetCursorPos(&at) && ScreenToClient(window, &at))
        over = cover_over_button(*state, self, at.x, at.y);
      SetCursor(LoadCursorW(nullptr, over ? IDC_HAND : IDC_ARROW));
      return TRUE;
    }
    case WM_MOUSEMOVE: {
      OverlayBorrow state;
      if (!state) break;
      cover_mouse_move(*state, self, x, y);
      TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, window, 0};
      TrackMouseEvent(&track);
      return 0;
    }
    case WM_MOUSELEAVE: {
      OverlayBorrow state;
      if (!state) break;
      cover_mouse_leave(*state, self);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      OverlayBorrow state;
      if (!state) break;
      if (cover_button_down(*state, self, x, y)) SetCapture(window);
      return 0;
    }
    case WM_LBUTTONUP: {
      ReleaseCapture();
      OverlayBorrow state;
      if (!state) break;
      cover_button_up(*state, self, x, y);
      return 0;
    }
    case WM_KEYDOWN: {
      OverlayBorrow state;
      if (!state) break;
      cover_key_down(*state, static_cast<std::uint32_t>(wparam), (lparam & (1 << 30)) != 0);
      return 0;
    }
    case WM_DPICHANGED:
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK control_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DISPLAYCHANGE: {
      OverlayBorrow state;
      if (!state) break;
      enforce_covers(*state);
      return 0;
    }
    case WM_TIMER: {
      if (wparam != kEnforcementTimer && wparam != kToastFadeTimer) break;
      OverlayBorrow state;
      if (!state) break;
      if (wparam == kEnforcementTimer) {
        enforce_covers(*state);
      } else {
        fade_toast(*state);
      }
      return 0;
    }
    case WM_WTSSESSION_CHANGE: {
      if (wparam != WTS_CONSOLE_CONNECT && wparam != WTS_SESSION_UNLOCK) return 0;
      OverlayBorrow state;
      if (!state) break;
      session_returned(*state);
      return 0;
    }
    case kOverlayCommandsWaiting: {
      OverlayBorrow state;
      if (!state) break;
      overlay_dispatch(*state);
      return 0;
    }
    case kOverlayShutDown: {
      {
        OverlayBorrow state;
        if (state) overlay_shut_down(*state);
      }
      PostQuitMessage(0);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void register_classes(HINSTANCE module) {
  struct Class {
    const wchar_t* name;
    UINT style;
    WNDPROC proc;
  };
  for (const Class& c :
       {Class{kOverlayCoverClass, CS_HREDRAW | CS_VREDRAW, cover_proc},
        Class{kOverlayToastClass, CS_DROPSHADOW, toast_proc}, Class{kOverlayControlClass, 0, control_proc}}) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = c.style;
    wc.lpfnWndProc = c.proc;
    wc.hInstance = module;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = c.name;
    RegisterClassExW(&wc);  // a class left from an earlier thread of this process is still good
  }
}

// Closes the thread's ends when it returns, however it returns: the client tells a dead thread
// by its closed event channel.
struct CloseEnds {
  OverlayThreadEnds& ends;
  ~CloseEnds() {
    ends.commands->close();
    ends.events->close();
    ends.ready->close();
  }
};

void overlay_thread_main(OverlayThreadEnds ends) {
  CloseEnds closer{ends};
  SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  HINSTANCE module = GetModuleHandleW(nullptr);
  if (module == nullptr) {
    (void)ends.ready->try_send(
        base::Error("no module handle: " + base::os_error_text(static_cast<int>(GetLastError()))));
    return;
  }
  register_classes(module);
  HWND control = CreateWindowExW(WS_EX_TOOLWINDOW, kOverlayControlClass, L"Selk Vantle overlay", WS_POPUP, 0,
                                 0, 0, 0, nullptr, nullptr, module, nullptr);
  if (control == nullptr) {
    (void)ends.ready->try_send(base::Error("could not create the overlay's control window: " +
                                           base::os_error_text(static_cast<int>(GetLastError()))));
    return;
  }
  WTSRegisterSessionNotification(control, NOTIFY_FOR_THIS_SESSION);

  std::unique_ptr<OverlayWindowSystem> windows = win32_overlay_window_system(module);
  std::unique_ptr<ProcessImages> processes = system_process_images();
  std::unique_ptr<Monitors> monitors = system_monitors();
  OverlayState state;
  state.sys = {windows.get(), processes.get(), monitors.get(), &base::SystemClock::instance(),
               &cover_key_flags()};
  state.hook_installed_at_ms = base::SystemClock::instance().monotonic_ms();
  state.commands = ends.commands;
  state.events = ends.events;
  state.shown = ends.shown;
  state.module = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(module));
  state.control = from_hwnd(control);
  state.pid = GetCurrentProcessId();
  install_overlay_state(&state);
  (void)ends.ready->try_send(static_cast<std::uint64_t>(from_hwnd(control)));

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  {
    OverlayBorrow borrowed;
    if (borrowed) overlay_shut_down(*borrowed);
  }
  WTSUnRegisterSessionNotification(control);
  DestroyWindow(control);
  uninstall_overlay_state();
}

class Win32OverlayThreads final : public OverlayThreads {
 public:
  base::Status spawn(OverlayThreadEnds ends) override {
    base::Result<base::Thread> thread = base::start_thread(
        "selk-overlay", 0, [ends = std::move(ends)]() mutable { overlay_thread_main(std::move(ends)); });
    if (!thread.ok()) return thread.error();
    thread->detach();
    return base::ok_status();
  }
  base::Status post(std::uint64_t control, std::uint32_t message) override {
    if (PostMessageW(to_hwnd(control), message, 0, 0) == FALSE)
      return base::Error(base::os_error_text(static_cast<int>(GetLastError())));
    return base::ok_status();
  }
};

}  // namespace

std::unique_ptr<OverlayThreads> make_overlay_threads() { return std::make_unique<Win32OverlayThreads>(); }

}  // namespace selk::app::platform
