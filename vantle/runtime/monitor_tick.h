// One pass of the monitor: observe, judge, hold, escalate, intervene and report.
//
// The pass drains the overlay's events and the protector's tamper events, stops while a cover or a
// running lock shows (and stays quiet for the cooldown after one ends), skips protected programs
// and screens that are not the desktop, reads the focus, the site rules, the screen text and (when
// due or when something changed) the screenshots, and decides whether anything is new. A new
// observation goes to the engine (and the judge when the guidelines do not settle it); an unchanged
// screen gets the engine's static step. Lasting blindness, or no judge answering, becomes a hold.
// The verdict's rung passes the escalation counter, is shown, and is reported.
//
// The tick never stops the loop: failures end as the monitor's last error ("focus: ...",
// "accessibility text: ...", "screen capture: ...", "engine: ...", "hold: ...", "enforce: ...") or
// an early, orderly end of the pass. The engine's lock is taken for each engine operation alone,
// never while the judge works. Monitor thread only.
#pragma once

#include <cstdint>

#include "vantle/config/vantle_config.h"
#include "vantle/runtime/device.h"
#include "vantle/runtime/monitor_state.h"
#include "vantle/runtime/tick_state.h"

namespace selk::vantle {

class Vantle;

enum class JudgingMode : std::uint8_t { kRemote, kOnDeviceText, kOnDeviceImage };

// Remote unless the on-device decider is in effect (local provider, and when paired only with the
// household's decider delivered); on-device text with one of the nuvel models, else on-device image.
JudgingMode judging_mode(const VantleConfig& config);
// The shortest interval at which screen text may count as changed: 2,000 ms remotely; 1,000 on the
// device (2,000 with battery saver).
std::int64_t min_text_ms(const VantleConfig& config, JudgingMode mode);

void monitor_tick(Vantle& vantle, Device& device, MonitorSink& sink, MonitorState& state, TickState& tick);

}  // namespace selk::vantle
