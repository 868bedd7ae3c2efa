// The overlay's drawing pieces for its Windows files: owners of GDI objects and device contexts,
// its fonts at a window's DPI, and measuring and drawing text as the overlay does (always without
// prefix characters). Overlay thread only.
#pragma once

#include <windows.h>

#include <string_view>
#include <utility>

#include "app/platform/windows/overlay_layout.h"
#include "app/platform/windows/overlay_window_system.h"

namespace selk::app::platform::win32 {

// A font, pen, brush or bitmap, deleted when dropped.
template <typename T>
class GdiObject {
 public:
  GdiObject() = default;
  explicit GdiObject(T object) : object_(object) {}
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  GdiObject(GdiObject&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GdiObject& operator=(GdiObject&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~GdiObject() { reset(); }
  T get() const { return object_; }
  void reset() {
    if (object_ != nullptr) DeleteObject(object_);
    object_ = nullptr;
  }

 private:
  T object_ = nullptr;
};

// A window's device context from GetDC, released when dropped.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  ~WindowDc() {
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
  }
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// A memory device context, deleted when dropped.
class MemoryDc {
 public:
  explicit MemoryDc(HDC like) : dc_(CreateCompatibleDC(like)) {}
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  ~MemoryDc() {
    if (dc_ != nullptr) DeleteDC(dc_);
  }
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

// An object selected into a device context until dropped.
class Selected {
 public:
  Selected(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;
  ~Selected() {
    if (old_ != nullptr && old_ != HGDI_ERROR) SelectObject(dc_, old_);
  }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// The window's DPI, 96 when unknown or lower.
std::int32_t window_dpi(HWND window);
// One of the overlay's fonts scaled for `dpi`.
GdiObject<HFONT> make_font(OverlayFont font, std::int32_t dpi);
// The height `text` takes at `width` with `format` (plus DT_CALCRECT and DT_NOPREFIX); 0 for "".
std::int32_t measure_text(HDC dc, HFONT font, std::string_view text, std::int32_t width, UINT format);
// Draws `text` in `rect` with `format` plus DT_NOPREFIX; nothing for "".
void draw_text(HDC dc, HFONT font, COLORREF colour, std::string_view text, const ScreenRect& rect, UINT format);

// The cover card's rectangles for a client area of `width` x `height` at `dpi`, measured with the
// cover fonts as painting measures them.
CoverLayout measure_cover(HDC dc, std::int32_t width, std::int32_t height, std::int32_t dpi, std::string_view title,
                          std::string_view body, std::string_view lower, bool has_button);

}  // namespace selk::app::platform::win32
