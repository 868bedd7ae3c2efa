#include "vantle/runtime/monitor_state.h"

namespace selk::vantle {

MonitorStatus MonitorState::status() {
  base::PoisonableMutex::Guard lock(status_lock_);
  return lock.poisoned() ? MonitorStatus{} : status_;
}

Pause MonitorState::pause() {
  base::PoisonableMutex::Guard lock(pause_lock_);
  return lock.poisoned() ? Pause{} : pause_;
}

void MonitorState::set_pause(Pause pause) {
  base::PoisonableMutex::Guard lock(pause_lock_);
  if (!lock.poisoned()) pause_ = pause;
}

std::optional<base::json::Value> MonitorState::preview_frame() {
  base::PoisonableMutex::Guard lock(frame_lock_);
  return lock.poisoned() ? std::nullopt : frame_;
}

void MonitorState::set_preview_frame(std::optional<base::json::Value> frame) {
  base::PoisonableMutex::Guard lock(frame_lock_);
  if (!lock.poisoned()) frame_ = std::move(frame);
}

}  // namespace selk::vantle
