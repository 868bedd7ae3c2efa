// The body of the monitor thread `selk-monitor`: until the stop flag is seen, each cycle loads the
// settings, keeps the protections in step with them (applied on a run's first cycle and after every
// change), runs one tick unless monitoring is paused, publishes the status, and waits.
//
// The wait lasts the text interval (`text_check_ms` clamped to 250–1,000 ms), measured on the
// monotonic clock from the publication, slept in 50 ms steps. It ends early on a stop, on the
// sensor's change flag (looked at from 250 ms on, then at most every 100 ms, only with `a11y_live`
// on and not paused), or on a finished on-device result (looked for from 200 ms on).
//
// A failure that escapes the tick is an exception: it becomes the last error "monitor tick
// recovered from a panic: {what}" and the next cycle runs normally.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "vantle/config/vantle_config.h"
#include "vantle/runtime/device.h"
#include "vantle/runtime/monitor_state.h"
#include "vantle/runtime/tick_state.h"

namespace selk::vantle {

class Vantle;

// The text interval of the cadence: 250 to 1,000 ms.
std::uint64_t text_interval_ms(const Cadence& cadence);
// The published screen interval: none when screen checks are off; 1,000 for 0 s; else the seconds
// (at most 3,600) in ms, at most 5,000.
std::optional<std::uint64_t> screen_interval_ms(const Cadence& cadence);

// Runs the cycles until the state's stop flag is seen; then clears a shown hold and marks the
// status not running and not holding. Owns `device` until it returns.
void monitor_loop(std::shared_ptr<Vantle> vantle, Device device, std::shared_ptr<MonitorSink> sink,
                  std::shared_ptr<MonitorState> state);

}  // namespace selk::vantle
