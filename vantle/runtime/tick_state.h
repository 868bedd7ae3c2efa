// What the monitor tick keeps from one pass to the next, for the life of one monitor thread. Only
// the monitor thread touches it. Times are Unix milliseconds of the wall clock; differences are
// taken so that a clock stepping backwards never wraps.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sensing-core/thumbnail.h"
#include "vantle/records/sensor_caps.h"
#include "vantle/runtime/device.h"
#include "vantle/runtime/escalation_counter.h"
#include "vantle/runtime/monitor_state.h"
#include "vantle/runtime/observation.h"
#include "vantle/runtime/screen_text.h"

namespace selk::vantle {

struct TickState {
  bool covered = false;             // a cover or a running lock showed at the start of the last pass
  std::int64_t quiet_until_ms = 0;  // no observation before this (after a cover or lock ended)
  bool reset = false;               // the next observation counts as new
  std::vector<PermissionItem> permissions;
  std::int64_t permissions_at_ms = 0;
  // The generation of the engine seen at the last pass; forgotten while paused, so the first pass
  // after a pause starts the screen-text state afresh.
  std::optional<std::uint64_t> engine_marker;
  ScreenTextMemory text;  // the read's hash, the adopted line set, the last activity
  std::optional<std::uint64_t> focus_key;
  FocusMemory focus_memory;
  std::optional<std::string> site_key;
  std::vector<sensing::FrameChange> frame_checks;  // one per display
  std::int64_t last_capture_ms = 0;
  std::uint64_t frames_attached = 0;  // passes in which a display's frame changed
  std::optional<std::int64_t> blind_since_ms;
  std::optional<std::int64_t> unjudged_since_ms;
  EscalationCounter escalation;
};

class Vantle;

// One pass of observation, judgement and intervention, run by the loop on the monitor thread.
using MonitorTick = std::function<void(Vantle&, Device&, MonitorSink&, MonitorState&, TickState&)>;

}  // namespace selk::vantle
