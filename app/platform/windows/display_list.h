// The one order of the attached displays that screen capture and the covers share: the primary
// display first, then by left edge, then by top edge; displays equal in all three keep the order in
// which the system enumerated them. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace selk::app::platform {

// A monitor handle, carried through portable code as an opaque integer.
using MonitorHandle = std::uint64_t;

// Virtual-screen pixels; right and bottom are exclusive.
struct ScreenRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const ScreenRect&) const = default;
};

struct DisplayInfo {
  std::string device_name;  // such as "\\.\DISPLAY1"
  MonitorHandle monitor = 0;
  ScreenRect monitor_rect;
  ScreenRect work_rect;  // without taskbars and docked bars
  bool primary = false;
};

// `displays` in display order (a stable sort on primary, left edge, top edge).
std::vector<DisplayInfo> sort_displays(std::vector<DisplayInfo> displays);

}  // namespace selk::app::platform
