// selk-sensor-check: the Windows sensor against a window of its own, for the Windows-build test
// under Wine. It shows a window filled with one colour, builds the sensor, and prints what the
// sensor reports: the foreground context, the permission rows, the capabilities and the first
// captured frame's size and the colour at the window's centre. With a file argument the frame's
// RGBA bytes are written there (the test turns them into a PNG).
// Exits 0 after printing; 1 when the window could not be made or no frame came.
#include <windows.h>

#include <cstdio>
#include <fstream>

#include "app/platform/windows/windows_sensor.h"

namespace {

constexpr COLORREF kFill = RGB(200, 30, 40);
constexpr int kLeft = 120, kTop = 90, kWidth = 480, kHeight = 320;

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_ERASEBKGND) {
    RECT r;
    GetClientRect(window, &r);
    HBRUSH brush = CreateSolidBrush(kFill);
    FillRect(reinterpret_cast<HDC>(w), &r, brush);
    DeleteObject(brush);
    return 1;
  }
  return DefWindowProcW(window, message, w, l);
}

void pump(DWORD ms) {
  DWORD end = GetTickCount() + ms;
  while (static_cast<LONG>(end - GetTickCount()) > 0) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(10);
  }
}

}  // namespace

int main(int argc, char** argv) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.lpszClassName = L"SelkSensorCheck";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"Selk sensor check", WS_POPUP | WS_VISIBLE,
                                kLeft, kTop, kWidth, kHeight, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) {
    std::printf("no window\n");
    return 1;
  }
  SetForegroundWindow(window);
  UpdateWindow(window);
  pump(1500);

  auto sensor = selk::app::platform::make_windows_sensor();
  auto focus = sensor->focus();
  if (focus.ok()) {
    std::printf("app: %s\n", focus->app.c_str());
    std::printf("title: %s\n", focus->title.value_or("").c_str());
    std::printf("off desktop: %s\n", focus->off_desktop ? "yes" : "no");
    std::printf("url: %s\n", focus->url ? focus->url->c_str() : "(none)");
  }
  for (const auto& row : sensor->permissions())
    std::printf("permission %s: %s: %s\n", row.id.c_str(), row.granted ? "granted" : "not granted",
                row.detail.c_str());
  auto caps = sensor->caps();
  std::printf("caps: focus=%d url=%d text=%d frames=%d keystrokes=%d text_events=%d\n", caps.focus, caps.url,
              caps.text, caps.frames, caps.keystrokes, caps.text_events);
  auto frames = sensor->capture(0);
  if (!frames.ok() || frames->empty()) {
    std::printf("capture: %s\n", frames.ok() ? "no frames" : frames.error().message().c_str());
    return 1;
  }
  const auto& f = (*frames)[0];
  std::printf("frames: %zu\n", frames->size());
  std::printf("frame 0: %ux%u\n", f.width, f.height);
  const std::size_t cx = kLeft + kWidth / 2, cy = kTop + kHeight / 2;
  if (cx < f.width && cy < f.height && f.pixels.size() >= std::size_t{f.width} * f.height * 4) {
    const std::uint8_t* p = f.pixels.data() + (cy * f.width + cx) * 4;
    std::printf("centre: %u,%u,%u,%u\n", p[0], p[1], p[2], p[3]);
    const std::uint8_t* corner = f.pixels.data() + (5 * std::size_t{f.width} + 5) * 4;
    std::printf("corner: %u,%u,%u\n", corner[0], corner[1], corner[2]);
  }
  if (argc > 1) {
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.pixels.data()), static_cast<std::streamsize>(f.pixels.size()));
  }
  std::fflush(stdout);
  return 0;
}
