#include "inference/calls/time_of_day.h"

namespace selk::inference {

std::string utc_time_of_day(int64_t epoch_ms) {
  const int64_t seconds = (epoch_ms < 0 ? 0 : epoch_ms / 1000) % 86'400;
  const int parts[] = {static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                       static_cast<int>(seconds % 60)};
  std::string text;
  for (int part : parts) {
    if (!text.empty()) text += ':';
    text += static_cast<char>('0' + part / 10);
    text += static_cast<char>('0' + part % 10);
  }
  return text;
}

}  // namespace selk::inference
