// What the monitor tick keeps from one pass to the next, for the life of one monitor thread. Only
// the monitor thread touches it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "vantle/runtime/device.h"
#include "vantle/runtime/escalation_counter.h"
#include "vantle/runtime/monitor_state.h"

namespace selk::vantle {

struct TickState {
  // The generation of the engine the tick last fed; forgotten while paused, so the first pass
  // after a pause starts the screen-text state afresh.
  std::optional<std::uint64_t> engine_marker;
  EscalationCounter escalation;
};

class Vantle;

// One pass of observation, judgement and intervention, run by the loop on the monitor thread.
using MonitorTick = std::function<void(Vantle&, Device&, MonitorSink&, MonitorState&, TickState&)>;

}  // namespace selk::vantle
