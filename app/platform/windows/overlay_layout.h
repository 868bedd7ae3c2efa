// The overlay windows' geometry and behaviour rules, apart from the windows themselves: scaling by
// the window's DPI, the default texts, the toast's size, place and fade, the lock's countdown, the
// cover card's layout, when a cover set counts as changed, when showing covers minimizes the
// window in front, the button's hit test and what a key does on a cover. Pure; the overlay thread
// calls them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/platform/windows/display_list.h"

namespace selk::app::platform {

enum class CoverMode : std::uint8_t { kCover, kHold, kLock };

inline constexpr std::string_view kToastDefaultText = "A gentle nudge.";
inline constexpr std::string_view kCoverDefaultText = "Take a breath.";
inline constexpr std::string_view kHoldLine = "This lifts as soon as Selk can see and check again.";
inline constexpr std::string_view kCoverButtonLabel = "OK, moving on";

// s(v): a length given at 96 dpi for a window at `dpi` (raised to 96 when lower), rounded.
std::int32_t scale(std::int32_t v, std::int32_t dpi);

// `text` unless it is empty or only white space (Unicode White_Space), then `fallback`. A text
// that is used is used as given, untrimmed.
std::string text_or_default(std::string_view text, std::string_view fallback);

// The toast: its width on a work area, the width its body is measured at, its height for the
// measured body height, and its top-left corner.
std::int32_t toast_width(const ScreenRect& work, std::int32_t dpi);
std::int32_t toast_body_width(std::int32_t width, std::int32_t dpi);
std::int32_t toast_height(std::int32_t measured_body, std::int32_t dpi);
struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const ScreenPoint&) const = default;
};
ScreenPoint toast_position(const ScreenRect& work, std::int32_t width, std::int32_t dpi);

// The toast's opacity `elapsed_ms` after it appeared (fading in, steady, fading out); none from
// 6,550 ms on, when it is taken down.
std::optional<std::uint8_t> toast_alpha(std::int64_t elapsed_ms);
// While this holds the toast is pushed back on top on every fade step.
bool toast_keeps_on_top(std::int64_t elapsed_ms);

// "Unlocks in M:SS" or "Unlocks in H:MM:SS", seconds rounded up; "Unlocking…" at 0.
std::string lock_countdown_text(std::int64_t remaining_ms);

// The cover card's rectangles in client pixels for measured heights of the title, body, one body
// line and the lower line.
struct CoverLayout {
  ScreenRect title;
  ScreenRect body;
  ScreenRect lower;
  ScreenRect button;  // meaningful only with a button
};
std::int32_t cover_column_width(std::int32_t client_width, std::int32_t dpi);
CoverLayout cover_layout(std::int32_t client_width, std::int32_t client_height, std::int32_t dpi,
                         std::int32_t title_height, std::int32_t body_height, std::int32_t line_height,
                         std::int32_t lower_height, bool has_button);

// What a cover set shows; a set shown again with equal mode, body and deadline is not changed
// (its key delay, focus outline and painting stay as they were).
struct CoverContent {
  CoverMode mode = CoverMode::kCover;
  std::string body;
  std::optional<std::int64_t> deadline_ms;
};
bool cover_content_changed(const CoverContent& shown, const CoverContent& next);

// Whether showing covers minimizes the window in front: never for a hold, only when no covers
// were up, and never for no window, this program's own window, a shell surface or the lock screen.
struct ForegroundWindowFacts {
  bool present = false;
  std::uint32_t pid = 0;
  std::string class_name;
  std::string exe_path;
};
bool minimizes_foreground(CoverMode mode, bool covers_up, const ForegroundWindowFacts& foreground,
                          std::uint32_t own_pid);

// Inside the button: left <= x < right and top <= y < bottom, on a window that has one.
bool inside_button(bool has_button, const ScreenRect& button, std::int32_t x, std::int32_t y);

// What a key press does on a cover: in cover mode only, not auto-repeated, from 800 ms after the
// covers appeared; Tab shows the focus outline, Enter or Space dismisses.
enum class CoverKeyAction : std::uint8_t { kNone, kFocusOutline, kDismiss };
inline constexpr std::int64_t kCoverKeyDelayMs = 800;
CoverKeyAction cover_key_action(CoverMode mode, std::int64_t since_shown_ms, bool repeated,
                                std::uint32_t virtual_key);

}  // namespace selk::app::platform
