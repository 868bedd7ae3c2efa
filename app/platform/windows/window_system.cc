#include "app/platform/windows/window_system.h"

#include "base/unicode.h"

namespace selk::app::platform {

bool on_input_desktop(const WindowSystem& windows) {
  std::optional<std::string> name = windows.input_desktop_name();
  return name && base::to_ascii_lower(*name) == "default";
}

std::vector<DisplayInfo> list_displays(const Monitors& monitors) {
  std::vector<DisplayInfo> displays;
  for (MonitorHandle monitor : monitors.enumerate()) {
    if (std::optional<DisplayInfo> info = monitors.info(monitor)) displays.push_back(std::move(*info));
  }
  return sort_displays(std::move(displays));
}

}  // namespace selk::app::platform
