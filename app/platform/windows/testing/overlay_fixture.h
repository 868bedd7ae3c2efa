// An overlay thread's state over the fake desktop, for the tests of the overlay's windows and of
// keeping the covers up: one 1280x800 display (work area 1280x760) unless a test sets others, a
// fake clock, and the event channel drained by `events()`.
#pragma once

#include <memory>
#include <vector>

#include "app/platform/windows/overlay_state.h"
#include "app/platform/windows/testing/fake_overlay_windows.h"
#include "app/platform/windows/testing/fake_window_system.h"
#include "base/testing/fake_clock.h"

namespace selk::app::platform::testing {

struct OverlayFixture {
  static constexpr WindowHandle kControl = 0x10;

  FakeOverlayWindows windows;
  FakeProcessImages processes;
  FakeMonitors monitors;
  base::FakeClock clock;
  CoverKeyFlags flags;
  OverlayState state;

  OverlayFixture() {
    set_displays({{0, 0, 1280, 800}});
    state.sys = {&windows, &processes, &monitors, &clock, &flags};
    state.commands = std::make_shared<base::Channel<OverlayCommand>>();
    state.events = std::make_shared<base::Channel<vantle::OverlayEvent>>();
    state.shown = std::make_shared<OverlayShown>();
    state.control = kControl;
    state.pid = FakeOverlayWindows::kOwnPid;
  }

  // Displays by monitor rectangle, the first primary; each work area is 40 pixels shorter.
  void set_displays(const std::vector<ScreenRect>& rects) {
    monitors.monitors.clear();
    MonitorHandle m = 1;
    for (const ScreenRect& r : rects) {
      DisplayInfo d{
          "\\\\.\\DISPLAY" + std::to_string(m), m, r, {r.left, r.top, r.right, r.bottom - 40}, m == 1};
      monitors.monitors.emplace_back(m++, d);
    }
  }

  std::vector<vantle::OverlayEvent> events() {
    std::vector<vantle::OverlayEvent> out;
    while (auto e = state.events->try_receive()) out.push_back(*e);
    return out;
  }
  std::optional<vantle::Intervention> shown() {
    base::PoisonableMutex::Guard guard(state.shown->mu);
    return state.shown->value;
  }
  std::vector<WindowHandle> covers() const { return windows.of_class("SelkVantleCover"); }
};

}  // namespace selk::app::platform::testing
