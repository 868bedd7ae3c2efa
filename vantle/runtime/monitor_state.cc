#include "vantle/runtime/monitor_state.h"

namespace selk::vantle {

MonitorStatus MonitorState::status() {
  auto lock = status_lock_.lock();
  return lock.poisoned() ? MonitorStatus{} : status_;
}

Pause MonitorState::pause() {
  auto lock = pause_lock_.lock();
  return lock.poisoned() ? Pause{} : pause_;
}

void MonitorState::set_pause(Pause pause) {
  auto lock = pause_lock_.lock();
  if (!lock.poisoned()) pause_ = pause;
}

std::optional<base::json::Value> MonitorState::preview_frame() {
  auto lock = frame_lock_.lock();
  return lock.poisoned() ? std::nullopt : frame_;
}

void MonitorState::set_preview_frame(std::optional<base::json::Value> frame) {
  auto lock = frame_lock_.lock();
  if (!lock.poisoned()) frame_ = std::move(frame);
}

}  // namespace selk::vantle
