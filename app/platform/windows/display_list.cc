#include "app/platform/windows/display_list.h"

#include <algorithm>
#include <tuple>

namespace selk::app::platform {

std::vector<DisplayInfo> sort_displays(std::vector<DisplayInfo> displays) {
  std::stable_sort(displays.begin(), displays.end(), [](const DisplayInfo& a, const DisplayInfo& b) {
    return std::tuple(!a.primary, a.monitor_rect.left, a.monitor_rect.top) <
           std::tuple(!b.primary, b.monitor_rect.left, b.monitor_rect.top);
  });
  return displays;
}

}  // namespace selk::app::platform
