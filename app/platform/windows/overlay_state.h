// The overlay thread's own record: its channel ends, the toast and the cover set it shows, the
// keyboard hook, and the systems it works through. One per overlay thread, made by the thread
// before it reports ready and dropped after its message loop ends; nothing else touches it.
//
// Window procedures and timer handlers borrow the state for the length of their work. A message
// delivered while the state is borrowed (re-entrantly, from inside one of the thread's own window
// calls) finds nothing to borrow and gets only the default handling; this is also how a cover tells
// its own moves from other programs'.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/windows/cover_keys.h"
#include "app/platform/windows/display_list.h"
#include "app/platform/windows/overlay_client.h"
#include "app/platform/windows/overlay_layout.h"
#include "app/platform/windows/overlay_window_system.h"
#include "app/platform/windows/window_system.h"
#include "base/clock.h"

namespace selk::app::platform {

struct CoverWindow {
  WindowHandle window = 0;
  ScreenRect monitor;
  bool has_button = false;  // both set by painting
  ScreenRect button;        // client pixels
  bool primary = false;     // the first window made, over the first display
};

// Defeat kinds, once each per appearance of the covers.
inline constexpr std::string_view kDefeatGone = "gone";
inline constexpr std::string_view kDefeatHidden = "hidden";
inline constexpr std::string_view kDefeatOccluded = "occluded";

struct CoverSet {
  std::string title;
  std::string body;
  std::string countdown;  // cached; empty: not computed
  std::vector<CoverWindow> windows;
  std::vector<ScreenRect> displays;  // the monitor rectangles the windows were made for
  std::vector<std::string> reported;
  vantle::Intervention intervention;
  std::int64_t shown_at_ms = 0;  // monotonic, as every instant here
  std::optional<std::int64_t> deadline_ms;
  std::optional<std::int64_t> occluded_since_ms;
  std::optional<std::int64_t> last_raise_ms;
  bool hover = false;
  bool pressed = false;
  bool focus_outline = false;
  CoverMode mode = CoverMode::kCover;
};

struct Toast {
  std::string body;
  vantle::Intervention intervention;
  std::int64_t shown_at_ms = 0;
  std::string title;
  WindowHandle window = 0;
};

// What the overlay works through; all outlive the state.
struct OverlaySystem {
  OverlayWindowSystem* windows = nullptr;
  const ProcessImages* processes = nullptr;
  const Monitors* monitors = nullptr;
  const base::Clock* clock = nullptr;
  CoverKeyFlags* flags = nullptr;
};

struct OverlayState {
  OverlaySystem sys;
  std::optional<std::uint64_t> hook;
  std::int64_t hook_installed_at_ms = 0;
  std::shared_ptr<base::Channel<OverlayCommand>> commands;
  std::shared_ptr<base::Channel<vantle::OverlayEvent>> events;
  std::optional<CoverSet> covers;
  std::optional<Toast> toast;
  std::shared_ptr<OverlayShown> shown;
  std::uint64_t module = 0;
  WindowHandle control = 0;
  std::uint32_t pid = 0;

  OverlayWindowSystem& windows() const { return *sys.windows; }
  std::int64_t now_ms() const { return sys.clock->monotonic_ms(); }
  // One of the overlay's own windows: a cover, the toast or the control window.
  bool is_own_window(WindowHandle window) const;
  // The cover window record of `window`; null when it is not a cover of the set.
  CoverWindow* cover_window(WindowHandle window);
  // The first window marked primary, else the first; 0 with no covers.
  WindowHandle primary_cover() const;
};

// Sets what the client's `state` reads; a poisoned lock is left alone.
void publish_shown(OverlayState& state, std::optional<vantle::Intervention> value);
// Sends an event; a closed channel is ignored.
void send_overlay_event(OverlayState& state, vantle::OverlayEvent event);

// The calling thread's slot. Install before the message loop, uninstall after it.
void install_overlay_state(OverlayState* state);
void uninstall_overlay_state();

// Borrows the calling thread's state, or finds it borrowed (or not installed) and holds nothing.
class OverlayBorrow {
 public:
  OverlayBorrow();
  ~OverlayBorrow();
  OverlayBorrow(const OverlayBorrow&) = delete;
  OverlayBorrow& operator=(const OverlayBorrow&) = delete;
  explicit operator bool() const { return state_ != nullptr; }
  OverlayState& operator*() const { return *state_; }
  OverlayState* operator->() const { return state_; }

 private:
  OverlayState* state_;
};

}  // namespace selk::app::platform
