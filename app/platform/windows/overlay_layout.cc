#include "app/platform/windows/overlay_layout.h"

#include <algorithm>
#include <cstdio>

#include "app/platform/windows/foreground.h"
#include "base/unicode.h"

namespace selk::app::platform {

std::int32_t scale(std::int32_t v, std::int32_t dpi) {
  const std::int64_t d = std::max<std::int32_t>(dpi, 96);
  return static_cast<std::int32_t>((std::int64_t{v} * d + 48) / 96);
}

std::string text_or_default(std::string_view text, std::string_view fallback) {
  if (base::trim_white_space(text).empty()) return std::string(fallback);
  return std::string(text);
}

std::int32_t toast_width(const ScreenRect& work, std::int32_t dpi) {
  const std::int32_t work_width = work.right - work.left;
  return std::max(std::min(scale(380, dpi), work_width - scale(32, dpi)), scale(160, dpi));
}

std::int32_t toast_body_width(std::int32_t width, std::int32_t dpi) { return width - 2 * scale(14, dpi); }

std::int32_t toast_height(std::int32_t measured_body, std::int32_t dpi) {
  const std::int32_t h = scale(56, dpi) + std::min(measured_body, scale(120, dpi));
  return std::clamp(h, scale(80, dpi), scale(200, dpi));
}

ScreenPoint toast_position(const ScreenRect& work, std::int32_t width, std::int32_t dpi) {
  return {work.right - width - scale(16, dpi), work.top + scale(16, dpi)};
}

std::optional<std::uint8_t> toast_alpha(std::int64_t t) {
  if (t < 0) t = 0;
  if (t < 150) return static_cast<std::uint8_t>(std::max<std::int64_t>(1, (t * 255 / 2) / 75));
  if (t < 6150) return 255;
  if (t < 6550) return static_cast<std::uint8_t>(255 - (t - 6150) * 255 / 400);
  return std::nullopt;
}

bool toast_keeps_on_top(std::int64_t t) { return t <= 1999; }

std::string lock_countdown_text(std::int64_t remaining_ms) {
  const std::int64_t secs = remaining_ms <= 0 ? 0 : (remaining_ms + 999) / 1000;
  if (secs == 0) return "Unlocking\u2026";
  char text[64];
  if (secs < 3600) {
    std::snprintf(text, sizeof text, "Unlocks in %lld:%02lld", static_cast<long long>(secs / 60),
                  static_cast<long long>(secs % 60));
  } else {
    std::snprintf(text, sizeof text, "Unlocks in %lld:%02lld:%02lld", static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
  }
  return text;
}

std::int32_t cover_column_width(std::int32_t w, std::int32_t dpi) {
  return std::max(std::min(scale(760, dpi), w - 2 * scale(60, dpi)), std::min(scale(200, dpi), w));
}

CoverLayout cover_layout(std::int32_t w, std::int32_t h, std::int32_t dpi, std::int32_t th, std::int32_t bh,
                         std::int32_t lh, std::int32_t lowh, bool has_button) {
  const std::int32_t gap = scale(18, dpi);
  const std::int32_t body_limit = 6 * std::max(lh, 1);
  const std::int32_t body = std::clamp(bh, 0, body_limit);
  const std::int32_t lower_block = lowh > 0 ? lowh + gap : 0;
  const std::int32_t button_block = has_button ? scale(32, dpi) + scale(44, dpi) : 0;
  const std::int32_t total = th + gap + body + lower_block + button_block;
  const std::int32_t top = std::max((h - total) / 2 - scale(24, dpi), scale(16, dpi));
  const std::int32_t cw = cover_column_width(w, dpi);
  const std::int32_t left = (w - cw) / 2;
  const std::int32_t right = left + cw;
  CoverLayout l;
  l.title = {left, top, right, top + th};
  l.body = {left, top + th + gap, right, top + th + gap + body};
  l.lower = lowh > 0 ? ScreenRect{left, l.body.bottom + gap, right, l.body.bottom + gap + lowh}
                     : ScreenRect{left, l.body.bottom, right, l.body.bottom};
  const std::int32_t bw = scale(200, dpi);
  const std::int32_t button_top = l.lower.bottom + scale(32, dpi);
  l.button = {(w - bw) / 2, button_top, (w - bw) / 2 + bw, button_top + scale(44, dpi)};
  return l;
}

bool cover_content_changed(const CoverContent& shown, const CoverContent& next) {
  return shown.mode != next.mode || shown.body != next.body || shown.deadline_ms != next.deadline_ms;
}

bool minimizes_foreground(CoverMode mode, bool covers_up, const ForegroundWindowFacts& fg,
                          std::uint32_t own_pid) {
  if (mode == CoverMode::kHold || covers_up || !fg.present) return false;
  if (fg.pid == 0 || fg.pid == own_pid) return false;
  return !is_shell_surface(fg.class_name, fg.exe_path) && !is_lock_screen_exe(fg.exe_path);
}

bool inside_button(bool has_button, const ScreenRect& b, std::int32_t x, std::int32_t y) {
  return has_button && b.left <= x && x < b.right && b.top <= y && y < b.bottom;
}

CoverKeyAction cover_key_action(CoverMode mode, std::int64_t since_shown_ms, bool repeated,
                                std::uint32_t vk) {
  constexpr std::uint32_t kTab = 0x09, kReturn = 0x0D, kSpace = 0x20;
  if (mode != CoverMode::kCover || repeated || since_shown_ms < kCoverKeyDelayMs)
    return CoverKeyAction::kNone;
  if (vk == kTab) return CoverKeyAction::kFocusOutline;
  if (vk == kReturn || vk == kSpace) return CoverKeyAction::kDismiss;
  return CoverKeyAction::kNone;
}

}  // namespace selk::app::platform
