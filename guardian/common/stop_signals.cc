#include "guardian/common/stop_signals.h"

namespace selk::guardian {

static_assert(std::atomic<bool>::is_always_lock_free, "the flags are set from signal handlers");

std::atomic<bool>& stop_requested() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<bool>& restart_requested() {
  static std::atomic<bool> flag{false};
  return flag;
}

bool console_ctrl_handler(ConsoleEvent) {
  stop_requested().exchange(true);
  return true;
}

}  // namespace selk::guardian
