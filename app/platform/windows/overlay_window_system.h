// The window calls the overlay thread makes: creating, placing and taking down its own windows,
// timers on its control window, the foreground and z-order calls it defends the covers with, the
// queries it judges other windows by, the DPI and text measure its sizes depend on, and the covers'
// low-level keyboard hook. The Windows implementation is in overlay_window_system_win.cc (Windows
// build only); tests use testing/fake_overlay_windows.h, which records every call.
//
// Handles are opaque integers (0: none). Calls that change windows ignore failures, as the overlay
// does (the next enforcement pass tries again); queries give 0, false or "" on failure. Overlay
// thread only: the windows belong to the thread that made them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/platform/windows/display_list.h"
#include "app/platform/windows/window_system.h"
#include "base/result.h"

namespace selk::app::platform {

enum class OverlayWindowKind : std::uint8_t { kCover, kToast };

// The overlay's fonts, all of one face; their sizes and weights are overlay_font_spec's.
enum class OverlayFont : std::uint8_t {
  kCoverTitle,
  kCoverBody,
  kCountdown,
  kButton,
  kToastTitle,
  kToastBody
};
struct OverlayFontSpec {
  std::int32_t size = 0;  // character height at 96 dpi
  std::int32_t weight = 400;
};
OverlayFontSpec overlay_font_spec(OverlayFont font);

class OverlayWindowSystem {
 public:
  virtual ~OverlayWindowSystem() = default;

  // A topmost tool pop-up of `kind` at `rect` (the toast is also layered and never activated; a
  // cover that is not `activatable` is never activated either). The error is the system's reason.
  virtual base::Result<WindowHandle> create_window(OverlayWindowKind kind, const ScreenRect& rect,
                                                   bool activatable) = 0;
  virtual void destroy_window(WindowHandle window) = 0;
  virtual bool is_window(WindowHandle window) const = 0;
  // Visible and not minimized.
  virtual bool is_shown(WindowHandle window) const = 0;
  // Shows the window without activating it (`restore`: SW_SHOWNOACTIVATE, which also restores a
  // minimized window; else SW_SHOWNA).
  virtual void show(WindowHandle window, bool restore) = 0;
  // Topmost at `rect`, shown, not activated.
  virtual void place_topmost(WindowHandle window, const ScreenRect& rect) = 0;
  // Topmost again where it is.
  virtual void raise_topmost(WindowHandle window) = 0;
  virtual void exclude_from_capture(WindowHandle window) = 0;
  virtual void round_corners(WindowHandle window) = 0;
  virtual void set_alpha(WindowHandle window, std::uint8_t alpha) = 0;
  // Asks for the whole window to be painted again.
  virtual void repaint(WindowHandle window) = 0;
  virtual void set_timer(WindowHandle window, std::uint32_t id, std::uint32_t period_ms) = 0;
  virtual void kill_timer(WindowHandle window, std::uint32_t id) = 0;

  // Other windows.
  virtual WindowHandle foreground_window() const = 0;
  // The top-level window `window` belongs to; `window` itself when it has none.
  virtual WindowHandle root_window(WindowHandle window) const = 0;
  // The window at a point of the virtual screen; 0 for none.
  virtual WindowHandle window_at(std::int32_t x, std::int32_t y) const = 0;
  virtual std::uint32_t owner_process_id(WindowHandle window) const = 0;
  virtual std::string class_name(WindowHandle window) const = 0;
  // Minimizes another program's window without waiting for it.
  virtual void minimize_async(WindowHandle window) = 0;

  // The window's dots per inch (96 when unknown).
  virtual std::int32_t dpi(WindowHandle window) const = 0;
  // The height `text` takes in `font` scaled for `window`, at `width` pixels (at least 1), on one
  // line or wrapped at words; 0 for an empty text.
  virtual std::int32_t measure_text(WindowHandle window, OverlayFont font, std::string_view text,
                                    std::int32_t width, bool wrap) const = 0;

  // The steps of taking the foreground.
  virtual bool is_hung(WindowHandle window) const = 0;
  virtual std::uint32_t window_thread(WindowHandle window) const = 0;
  virtual std::uint32_t current_thread() const = 0;
  virtual void attach_input(std::uint32_t thread, std::uint32_t to_thread, bool attach) = 0;
  virtual void bring_to_top(WindowHandle window) = 0;
  virtual void set_foreground(WindowHandle window) = 0;
  virtual void set_focus(WindowHandle window) = 0;

  // The covers' low-level keyboard hook, for all threads; none when it cannot be installed.
  virtual std::optional<std::uint64_t> install_keyboard_hook() = 0;
  virtual void remove_keyboard_hook(std::uint64_t hook) = 0;
};

}  // namespace selk::app::platform
