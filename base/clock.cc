#include "base/clock.h"

#include <chrono>
#include <thread>

namespace selk::base {

int64_t SystemClock::now_ms() const {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return clamp_epoch_ms(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

int64_t SystemClock::monotonic_ms() const {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

void SystemClock::sleep_ms(int64_t ms) const {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

const SystemClock& SystemClock::instance() {
  static const SystemClock clock;
  return clock;
}

}  // namespace selk::base
