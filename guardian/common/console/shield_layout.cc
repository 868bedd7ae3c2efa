#include "guardian/common/console/shield_layout.h"

#include <algorithm>

namespace selk::guardian {
namespace {

int32_t column_width(int32_t client_width) { return std::clamp(client_width, int32_t{0}, kShieldColumnMax); }

}  // namespace

ShieldRect shield_measure_rect(int32_t client_width) {
  client_width = std::max(client_width, int32_t{0});
  const int32_t column = column_width(client_width);
  return {(client_width - column) / 2, 0, (client_width + column) / 2, 0};
}

ShieldRect shield_text_rect(int32_t client_width, int32_t client_height, int32_t text_height) {
  client_width = std::max(client_width, int32_t{0});
  const int32_t column = column_width(client_width);
  const int32_t left = (client_width - column) / 2;
  const int32_t top = (client_height - text_height) / 2;
  return {left, top, left + column, top + text_height};
}

}  // namespace selk::guardian
