#include <time.h>

#include "base/local_time.h"

namespace selk::base {

std::optional<int64_t> local_utc_offset_ms(int64_t utc_ms) {
  const int64_t seconds = utc_ms / 1000 - ((utc_ms % 1000 < 0) ? 1 : 0);
  const time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return std::nullopt;
  return static_cast<int64_t>(local.tm_gmtoff) * 1000;
}

}  // namespace selk::base
