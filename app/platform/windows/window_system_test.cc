#include "app/platform/windows/window_system.h"

#include <gtest/gtest.h>

#include "app/platform/windows/testing/fake_window_system.h"

namespace selk::app::platform {
namespace {

TEST(OnInputDesktopTest, OnlyTheDefaultDesktopCounts) {
  struct Case {
    std::optional<std::string> desktop;
    bool on;
  } cases[] = {{"Default", true}, {"DEFAULT", true}, {"Winlogon", false}, {"", false}, {std::nullopt, false}};
  for (const Case& c : cases) {
    testing::FakeWindowSystem windows;
    windows.input_desktop = c.desktop;
    EXPECT_EQ(on_input_desktop(windows), c.on) << c.desktop.value_or("(none)");
  }
}

DisplayInfo display(MonitorHandle monitor, std::int32_t left, bool primary) {
  DisplayInfo d;
  d.monitor = monitor;
  d.monitor_rect = {left, 0, left + 1920, 1080};
  d.primary = primary;
  return d;
}

TEST(ListDisplaysTest, LeavesOutUnreadableMonitorsAndSorts) {
  struct Case {
    const char* what;
    std::vector<std::pair<MonitorHandle, std::optional<DisplayInfo>>> monitors;
    std::vector<MonitorHandle> listed;
  } cases[] = {
      {"one primary", {{1, display(1, 0, true)}}, {1}},
      {"an unreadable monitor is missing",
       {{1, display(1, 1920, false)}, {2, std::nullopt}, {3, display(3, 0, true)}},
       {3, 1}},
      {"none readable", {{1, std::nullopt}, {2, std::nullopt}}, {}},
      {"no monitors", {}, {}},
  };
  for (const Case& c : cases) {
    testing::FakeMonitors monitors;
    monitors.monitors = c.monitors;
    std::vector<MonitorHandle> got;
    for (const DisplayInfo& d : list_displays(monitors)) got.push_back(d.monitor);
    EXPECT_EQ(got, c.listed) << c.what;
  }
}

}  // namespace
}  // namespace selk::app::platform
