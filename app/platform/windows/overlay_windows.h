// What the overlay thread does with the client's commands and with what happens to its windows: a
// note or a nudge becomes a toast at the top right of the first display that fades in, stays six
// seconds and fades out; a cover, a lock or a hold becomes one full-monitor cover window per display
// with, by mode, an "OK, moving on" button, a countdown or a fixed line. The handlers below are the
// window procedures' and the control window's work, apart from the messages themselves; the
// Windows file calls them with the state borrowed (overlay_state.h) and paints what they leave in
// the state. Overlay thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/platform/windows/overlay_state.h"
#include "base/result.h"

namespace selk::app::platform {

inline constexpr std::uint32_t kEnforcementTimer = 1;
inline constexpr std::uint32_t kToastFadeTimer = 2;
inline constexpr std::uint32_t kEnforcementPeriodMs = 250;
inline constexpr std::uint32_t kToastFadePeriodMs = 30;

inline constexpr std::string_view kMessageTitle = "A note from your judge";
inline constexpr std::string_view kNudgeTitle = "A gentle nudge";
inline constexpr std::string_view kCoverTitle = "Screen covered";
inline constexpr std::string_view kLockTitle = "Locked for a moment";
inline constexpr std::string_view kHoldTitle = "Selk can't see right now";

// Serves every queued command without waiting (the control window's wake-up message).
void overlay_dispatch(OverlayState& state);
// Takes everything down and publishes nothing (the shut-down message, and the thread's end).
void overlay_shut_down(OverlayState& state);

// The toast. Nothing is shown (and success returned) while covers are up. Errors: "no display for
// the reminder", "could not create the reminder window: {e}".
[[nodiscard]] base::Status show_toast(OverlayState& state, std::string_view title, std::string_view text,
                                      const vantle::Intervention& intervention);
void destroy_toast(OverlayState& state);
// One fade step (the fade timer).
void fade_toast(OverlayState& state);
// A click anywhere on the toast: taken down, dismissed reported.
void toast_clicked(OverlayState& state);

// The covers: updated in place when up (repainted, and the key delay restarted, only when the mode,
// body or deadline changed), else made for every display. Errors when no window could be made: "no
// displays to cover", "could not create a cover window: {e}".
[[nodiscard]] base::Status show_cover(OverlayState& state, CoverMode mode, std::string_view title,
                                      std::string_view text, std::optional<std::int64_t> deadline_ms,
                                      const vantle::Intervention& intervention);
// (Re)makes the set's windows for the current displays, in display order; windows made before a
// failure stay. Also used by the enforcement pass.
[[nodiscard]] base::Status create_cover_windows(OverlayState& state, CoverSet& set);
// The person dismissed the covers.
void dismiss_covers(OverlayState& state);

// The line under a cover's body by mode: none for a cover, the hold line, or the lock's countdown
// (computed and cached when the cache is empty).
std::string cover_lower_line(OverlayState& state);
// Painting recorded where `window`'s button is.
void cover_painted(OverlayState& state, WindowHandle window, bool has_button, const ScreenRect& button);

// The cover windows' mouse and keys, in client pixels. `cover_button_down` answers whether the
// window should capture the mouse.
bool cover_over_button(OverlayState& state, WindowHandle window, std::int32_t x, std::int32_t y);
void cover_mouse_move(OverlayState& state, WindowHandle window, std::int32_t x, std::int32_t y);
void cover_mouse_leave(OverlayState& state, WindowHandle window);
bool cover_button_down(OverlayState& state, WindowHandle window, std::int32_t x, std::int32_t y);
void cover_button_up(OverlayState& state, WindowHandle window, std::int32_t x, std::int32_t y);
void cover_key_down(OverlayState& state, std::uint32_t virtual_key, bool repeated);

}  // namespace selk::app::platform
