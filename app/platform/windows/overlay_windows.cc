#include "app/platform/windows/overlay_windows.h"

#include "app/platform/windows/cover_enforcement.h"

namespace selk::app::platform {
namespace {

// The toast is made at this unscaled place and size, then moved to its real one.
constexpr std::int32_t kToastFirstWidth = 380, kToastFirstHeight = 96;

template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

base::Status serve_show(OverlayState& state, const OverlayShow& show) {
  return std::visit(
      Overloaded{
          [&](const vantle::InterventionMessage& m) {
            return show_toast(state, kMessageTitle, m.text, show.intervention);
          },
          [&](const vantle::InterventionNudge& n) {
            return show_toast(state, kNudgeTitle, n.text, show.intervention);
          },
          [&](const vantle::InterventionCover& c) {
            return show_cover(state, CoverMode::kCover, kCoverTitle, c.text, std::nullopt, show.intervention);
          },
          [&](const vantle::InterventionLock& l) {
            return show_cover(state, CoverMode::kLock, kLockTitle, l.text, show.deadline_ms,
                              show.intervention);
          },
          [&](const vantle::InterventionHold& h) {
            return show_cover(state, CoverMode::kHold, kHoldTitle, h.reason, std::nullopt, show.intervention);
          },
      },
      show.intervention);
}

}  // namespace

OverlayFontSpec overlay_font_spec(OverlayFont font) {
  switch (font) {
    case OverlayFont::kCoverTitle:
      return {34, 600};
    case OverlayFont::kCoverBody:
      return {19, 400};
    case OverlayFont::kCountdown:
      return {15, 400};
    case OverlayFont::kButton:
      return {15, 600};
    case OverlayFont::kToastTitle:
      return {13, 600};
    case OverlayFont::kToastBody:
      return {13, 400};
  }
  return {13, 400};
}

void overlay_dispatch(OverlayState& state) {
  if (!state.commands) return;
  while (std::optional<OverlayCommand> command = state.commands->try_receive()) {
    if (auto* show = std::get_if<OverlayShow>(&*command)) {
      base::Status outcome = serve_show(state, *show);
      (void)show->reply.send(std::move(outcome));
    } else {
      hide_covers(state);
      destroy_toast(state);
      publish_shown(state, std::nullopt);
      (void)std::get<OverlayClear>(*command).reply.send(true);
    }
  }
}

void overlay_shut_down(OverlayState& state) {
  hide_covers(state);
  destroy_toast(state);
  publish_shown(state, std::nullopt);
}

base::Status show_toast(OverlayState& state, std::string_view title, std::string_view text,
                        const vantle::Intervention& intervention) {
  if (state.covers) return base::ok_status();
  std::string body = text_or_default(text, kToastDefaultText);
  destroy_toast(state);
  std::vector<DisplayInfo> displays = list_displays(*state.sys.monitors);
  if (displays.empty()) return base::Error("no display for the reminder");
  const ScreenRect work = displays.front().work_rect;
  OverlayWindowSystem& w = state.windows();
  const ScreenRect first{work.right - 400, work.top + 16, work.right - 400 + kToastFirstWidth,
                         work.top + 16 + kToastFirstHeight};
  base::Result<WindowHandle> made = w.create_window(OverlayWindowKind::kToast, first, false);
  if (!made.ok()) return base::Error("could not create the reminder window: " + made.error().message());
  const WindowHandle window = *made;
  w.exclude_from_capture(window);
  w.round_corners(window);
  w.set_alpha(window, 1);
  const std::int32_t dpi = w.dpi(window);
  const std::int32_t width = toast_width(work, dpi);
  const std::int32_t height = toast_height(
      w.measure_text(window, OverlayFont::kToastBody, body, toast_body_width(width, dpi), true), dpi);
  const ScreenPoint at = toast_position(work, width, dpi);
  w.place_topmost(window, {at.x, at.y, at.x + width, at.y + height});
  w.show(window, true);
  w.set_timer(state.control, kToastFadeTimer, kToastFadePeriodMs);
  state.toast = Toast{std::move(body), intervention, state.now_ms(), std::string(title), window};
  publish_shown(state, intervention);
  return base::ok_status();
}

void destroy_toast(OverlayState& state) {
  if (!state.toast) return;
  Toast toast = std::move(*state.toast);
  state.toast.reset();
  state.windows().destroy_window(toast.window);
  state.windows().kill_timer(state.control, kToastFadeTimer);
  if (state.covers || !state.shown) return;
  base::PoisonableMutex::Guard guard(state.shown->mu);
  if (guard.poisoned()) return;
  // Only the toast's own note is taken back; anything published since stays.
  if (state.shown->value == toast.intervention) state.shown->value.reset();
}

void fade_toast(OverlayState& state) {
  if (!state.toast) {
    state.windows().kill_timer(state.control, kToastFadeTimer);
    return;
  }
  const std::int64_t t = state.now_ms() - state.toast->shown_at_ms;
  std::optional<std::uint8_t> alpha = toast_alpha(t);
  if (!alpha) {
    destroy_toast(state);
    return;
  }
  state.windows().set_alpha(state.toast->window, *alpha);
  if (toast_keeps_on_top(t)) state.windows().raise_topmost(state.toast->window);
}

void toast_clicked(OverlayState& state) {
  destroy_toast(state);
  send_overlay_event(state, vantle::OverlayDismissed{});
}

base::Status show_cover(OverlayState& state, CoverMode mode, std::string_view title, std::string_view text,
                        std::optional<std::int64_t> deadline_ms, const vantle::Intervention& intervention) {
  OverlayWindowSystem& w = state.windows();
  std::string body = text_or_default(text, kCoverDefaultText);
  destroy_toast(state);
  if (!state.covers && mode != CoverMode::kHold) {
    if (WindowHandle fg = w.foreground_window(); fg != 0) {
      ForegroundWindowFacts facts;
      facts.present = true;
      facts.pid = w.owner_process_id(fg);
      if (facts.pid != 0 && facts.pid != state.pid) {
        facts.class_name = w.class_name(fg);
        facts.exe_path = state.sys.processes->exe_path(facts.pid).value_or("");
      }
      if (minimizes_foreground(mode, false, facts, state.pid)) w.minimize_async(fg);
    }
  }
  if (state.covers) {
    CoverSet& set = *state.covers;
    const bool changed =
        cover_content_changed({set.mode, set.body, set.deadline_ms}, {mode, body, deadline_ms});
    set.mode = mode;
    set.title = std::string(title);
    set.body = std::move(body);
    set.deadline_ms = deadline_ms;
    set.intervention = intervention;
    if (changed) {
      set.focus_outline = false;
      set.countdown.clear();
      set.shown_at_ms = state.now_ms();
      for (const CoverWindow& cw : set.windows) w.repaint(cw.window);
    }
  } else {
    CoverSet set;
    set.mode = mode;
    set.title = std::string(title);
    set.body = std::move(body);
    set.deadline_ms = deadline_ms;
    set.intervention = intervention;
    set.shown_at_ms = state.now_ms();
    base::Status made = create_cover_windows(state, set);
    if (!made.ok() && set.windows.empty()) return made;
    state.covers = std::move(set);
  }
  state.sys.flags->covered = true;
  install_cover_keyboard_hook(state);
  bring_to_foreground(state, state.primary_cover());
  state.covers->last_raise_ms = state.now_ms();
  w.set_timer(state.control, kEnforcementTimer, kEnforcementPeriodMs);
  publish_shown(state, intervention);
  return base::ok_status();
}

base::Status create_cover_windows(OverlayState& state, CoverSet& set) {
  OverlayWindowSystem& w = state.windows();
  for (const CoverWindow& cw : set.windows) w.destroy_window(cw.window);
  set.windows.clear();
  std::vector<DisplayInfo> displays = list_displays(*state.sys.monitors);
  if (displays.empty()) return base::Error("no displays to cover");
  // Recorded even when a window cannot be made, so that the next pass does not rebuild again
  // for a display list it has already tried.
  set.displays.clear();
  for (const DisplayInfo& d : displays) set.displays.push_back(d.monitor_rect);
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const ScreenRect& rect = displays[i].monitor_rect;
    base::Result<WindowHandle> made = w.create_window(OverlayWindowKind::kCover, rect, i == 0);
    if (!made.ok()) return base::Error("could not create a cover window: " + made.error().message());
    w.exclude_from_capture(*made);
    w.show(*made, false);
    w.place_topmost(*made, rect);
    set.windows.push_back(CoverWindow{*made, rect, false, {}, i == 0});
  }
  return base::ok_status();
}

void dismiss_covers(OverlayState& state) {
  hide_covers(state);
  publish_shown(state, std::nullopt);
  send_overlay_event(state, vantle::OverlayDismissed{});
}

std::string cover_lower_line(OverlayState& state) {
  if (!state.covers) return {};
  CoverSet& set = *state.covers;
  switch (set.mode) {
    case CoverMode::kCover:
      return {};
    case CoverMode::kHold:
      return std::string(kHoldLine);
    case CoverMode::kLock:
      break;
  }
  if (set.countdown.empty()) {
    const std::int64_t remaining =
        set.deadline_ms ? std::max<std::int64_t>(0, *set.deadline_ms - state.now_ms()) : 0;
    set.countdown = lock_countdown_text(remaining);
  }
  return set.countdown;
}

void cover_painted(OverlayState& state, WindowHandle window, bool has_button, const ScreenRect& button) {
  if (CoverWindow* cw = state.cover_window(window)) {
    cw->has_button = has_button;
    cw->button = button;
  }
}

bool cover_over_button(OverlayState& state, WindowHandle window, std::int32_t x, std::int32_t y) {
  const CoverWindow* cw = state.cover_window(window);
  return cw != nullptr && state.covers->mode == CoverMode::kCover &&
         inside_button(cw->has_button, cw->button, x, y);
}

void cover_mouse_move(OverlayState& state, WindowHandle window, std::int32_t x, std::int32_t y) {
  const CoverWindow* cw = state.cover_window(window);
  if (cw == nullptr) return;
  const bool over = inside_button(cw->has_button, cw->button, x, y);
  if (over == state.covers->hover) return;
  state.covers->hover = over;
  state.windows().repaint(window);
}

void cover_mouse_leave(OverlayState& state, WindowHandle window) {
  if (!state.covers || !state.covers->hover) return;
  state.covers->hover = false;
  state.windows().repaint(window);
}

bool cover_button_down(OverlayState& state, WindowHandle window, std::int32_t x, std::int32_t y) {
  const CoverWindow* cw = state.cover_window(window);
  if (cw == nullptr || !inside_button(cw->has_button, cw->button, x, y)) return false;
  state.covers->pressed = state.covers->mode == CoverMode::kCover;
  if (state.covers->pressed) state.windows().repaint(window);
  return state.covers->pressed;
}

void cover_button_up(OverlayState& state, WindowHandle window, std::int32_t x, std::int32_t y) {
  if (!state.covers) return;
  const bool was_pressed = std::exchange(state.covers->pressed, false);
  const CoverWindow* cw = state.cover_window(window);
  if (state.covers->mode == CoverMode::kCover && was_pressed && cw != nullptr &&
      inside_button(cw->has_button, cw->button, x, y)) {
    dismiss_covers(state);
    return;
  }
  state.windows().repaint(window);
}

void cover_key_down(OverlayState& state, std::uint32_t virtual_key, bool repeated) {
  if (!state.covers) return;
  CoverSet& set = *state.covers;
  switch (cover_key_action(set.mode, state.now_ms() - set.shown_at_ms, repeated, virtual_key)) {
    case CoverKeyAction::kNone:
      return;
    case CoverKeyAction::kFocusOutline:
      if (set.focus_outline) return;
      set.focus_outline = true;
      for (const CoverWindow& cw : set.windows) state.windows().repaint(cw.window);
      return;
    case CoverKeyAction::kDismiss:
      dismiss_covers(state);
      return;
  }
}

}  // namespace selk::app::platform
