// The state one monitoring run shares between the runtime and the monitor thread: the status
// record, the pause, the preview frame, the stop flag and the preview switch. Each part has its own
// guard, held only to copy or change that part; where two are taken the status lock comes before
// the pause lock. A poisoned guard reads as the default (fresh status, not paused, no frame) and a
// write through it is skipped. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "base/json.h"
#include "base/poisonable_mutex.h"
#include "base/thread_annotations.h"
#include "vantle/runtime/monitor_status.h"

namespace selk::vantle {

// Not paused, paused without end (`paused` and no `until_ms`), or paused until a time.
struct Pause {
  bool paused = false;
  std::optional<std::int64_t> until_ms;

  // Paused without end, or `now_ms` before the end. A pause whose end has passed counts as not
  // paused without being cleared.
  bool active_at(std::int64_t now_ms) const { return paused && (!until_ms || now_ms < *until_ms); }
  // The end of the pause in force at `now_ms`: only while paused until a time not yet reached (a
  // pause without end and a lapsed one have none). The one meaning of the status's
  // `paused_until_ms`, for the runtime's snapshot and the loop's record alike.
  std::optional<std::int64_t> end_at(std::int64_t now_ms) const {
    return active_at(now_ms) ? until_ms : std::nullopt;
  }
  friend bool operator==(const Pause&, const Pause&) = default;
};

class MonitorState {
 public:
  // A copy of the status record.
  MonitorStatus status() EXCLUDES(status_lock_);
  // Changes the status record under its lock (skipped when poisoned).
  template <typename F>
  void update_status(F&& change) EXCLUDES(status_lock_) {
    base::PoisonableMutex::Guard lock(status_lock_);
    if (!lock.poisoned()) change(status_);
  }

  Pause pause() EXCLUDES(pause_lock_);
  void set_pause(Pause pause) EXCLUDES(pause_lock_);

  std::optional<base::json::Value> preview_frame() EXCLUDES(frame_lock_);
  void set_preview_frame(std::optional<base::json::Value> frame) EXCLUDES(frame_lock_);

  std::atomic<bool> stop{false};
  std::atomic<bool> preview_on{false};

  base::PoisonableMutex& status_lock() RETURN_CAPABILITY(status_lock_) { return status_lock_; }
  MonitorStatus& status_locked() REQUIRES(status_lock_) { return status_; }

 private:
  base::PoisonableMutex status_lock_;  // taken before pause_lock_
  MonitorStatus status_ GUARDED_BY(status_lock_);
  base::PoisonableMutex pause_lock_;
  Pause pause_ GUARDED_BY(pause_lock_);
  base::PoisonableMutex frame_lock_;
  std::optional<base::json::Value> frame_ GUARDED_BY(frame_lock_);
};

}  // namespace selk::vantle
