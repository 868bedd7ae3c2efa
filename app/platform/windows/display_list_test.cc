#include "app/platform/windows/display_list.h"

#include <gtest/gtest.h>

namespace selk::app::platform {
namespace {

DisplayInfo display(MonitorHandle monitor, std::int32_t left, std::int32_t top, bool primary) {
  DisplayInfo d;
  d.device_name = "\\\\.\\DISPLAY" + std::to_string(monitor);
  d.monitor = monitor;
  d.monitor_rect = {left, top, left + 1920, top + 1080};
  d.work_rect = {left, top, left + 1920, top + 1040};
  d.primary = primary;
  return d;
}

TEST(SortDisplaysTest, PrimaryFirstThenLeftThenTopKeepingTies) {
  struct Case {
    const char* what;
    std::vector<DisplayInfo> enumerated;
    std::vector<MonitorHandle> order;
  } cases[] = {
      {"one display", {display(1, 0, 0, true)}, {1}},
      {"a secondary to the left comes after the primary",
       {display(1, -1920, 0, false), display(2, 0, 0, true)},
       {2, 1}},
      {"secondaries by left edge",
       {display(3, 1920, 0, false), display(1, 0, 0, true), display(2, -1920, 0, false)},
       {1, 2, 3}},
      {"stacked displays by top",
       {display(1, 0, 1080, false), display(2, 0, 0, false), display(3, 5000, 0, true)},
       {3, 2, 1}},
      {"the lower stacked display first when it is primary",
       {display(1, 0, 0, false), display(2, 0, 1080, true)},
       {2, 1}},
      {"negative tops compare signed", {display(1, 0, 0, false), display(2, 0, -1080, false)}, {2, 1}},
      {"equal keys keep the enumeration order",
       {display(4, 0, 0, false), display(2, 0, 0, false), display(9, 0, 0, false)},
       {4, 2, 9}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<MonitorHandle> got;
    for (const DisplayInfo& d : sort_displays(c.enumerated)) got.push_back(d.monitor);
    EXPECT_EQ(got, c.order) << c.what;
  }
}

}  // namespace
}  // namespace selk::app::platform
