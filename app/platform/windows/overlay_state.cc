#include "app/platform/windows/overlay_state.h"

namespace selk::app::platform {
namespace {

// The installed state while nobody borrows it; null while borrowed or with none installed.
thread_local OverlayState* t_slot = nullptr;

}  // namespace

bool OverlayState::is_own_window(WindowHandle window) const {
  if (window == 0) return false;
  if (window == control) return true;
  if (toast && toast->window == window) return true;
  if (covers) {
    for (const CoverWindow& w : covers->windows) {
      if (w.window == window) return true;
    }
  }
  return false;
}

CoverWindow* OverlayState::cover_window(WindowHandle window) {
  if (!covers) return nullptr;
  for (CoverWindow& w : covers->windows) {
    if (w.window == window) return &w;
  }
  return nullptr;
}

WindowHandle OverlayState::primary_cover() const {
  if (!covers || covers->windows.empty()) return 0;
  for (const CoverWindow& w : covers->windows) {
    if (w.primary) return w.window;
  }
  return covers->windows.front().window;
}

void publish_shown(OverlayState& state, std::optional<vantle::Intervention> value) {
  if (!state.shown) return;
  base::PoisonableMutex::Guard guard(state.shown->mu);
  if (guard.poisoned()) return;
  state.shown->value = std::move(value);
}

void send_overlay_event(OverlayState& state, vantle::OverlayEvent event) {
  if (state.events) (void)state.events->try_send(std::move(event));
}

void install_overlay_state(OverlayState* state) { t_slot = state; }
void uninstall_overlay_state() { t_slot = nullptr; }

OverlayBorrow::OverlayBorrow() : state_(std::exchange(t_slot, nullptr)) {}
OverlayBorrow::~OverlayBorrow() {
  if (state_ != nullptr) t_slot = state_;
}

}  // namespace selk::app::platform
