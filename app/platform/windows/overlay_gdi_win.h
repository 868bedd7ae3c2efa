// The overlay's drawing pieces for its Windows files: its fonts at a window's DPI, and measuring
// and drawing text as the overlay does (always without prefix characters). Overlay thread only.
#pragma once

#include <windows.h>

#include <string_view>

#include "app/platform/windows/overlay_layout.h"
#include "app/platform/windows/overlay_window_system.h"
#include "base/os/handle_win.h"

namespace selk::app::platform::win32 {

using base::win::GdiObject;
using base::win::MemoryDc;
using base::win::Selected;
using base::win::WindowDc;

// The window's DPI, 96 when unknown or lower.
std::int32_t window_dpi(HWND window);
// One of the overlay's fonts scaled for `dpi`.
GdiObject<HFONT> make_font(OverlayFont font, std::int32_t dpi);
// The height `text` takes at `width` with `format` (plus DT_CALCRECT and DT_NOPREFIX); 0 for "".
std::int32_t measure_text(HDC dc, HFONT font, std::string_view text, std::int32_t width, UINT format);
// Draws `text` in `rect` with `format` plus DT_NOPREFIX; nothing for "".
void draw_text(HDC dc, HFONT font, COLORREF colour, std::string_view text, const ScreenRect& rect,
               UINT format);

// The cover card's rectangles for a client area of `width` x `height` at `dpi`, measured with the
// cover fonts as painting measures them.
CoverLayout measure_cover(HDC dc, std::int32_t width, std::int32_t height, std::int32_t dpi,
                          std::string_view title, std::string_view body, std::string_view lower,
                          bool has_button);

}  // namespace selk::app::platform::win32
