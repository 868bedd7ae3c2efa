// The monitor's commands (start, stop, pause, resume, the live preview, the status, the sensing
// permissions) and the test-intervention commands, as command bodies over the runtime.
//
// The status object is the front end's main view of the monitor: the runtime's `MonitorStatus`
// with its permission rows moved to `permission_list`, `permissions` and `judge` replaced, and the
// settings' and model statistics' keys added (`decider`, `llm`, `triage`, `ai`, `vision_judge`,
// `interval_secs`, `sensing_path`, `frames_attached`, `last_signal_age_ms`, `a11y_text`,
// `a11y_live`, `text_judge`, `governance`, `protection`); as every JSON value, its keys stand in
// byte order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/command_handler.h"
#include "app/shell.h"
#include "base/json.h"
#include "base/result.h"
#include "vantle/records/intervention.h"

namespace selk::vantle {
class Vantle;
}

namespace selk::app {

inline constexpr std::string_view kFinishSetupText = "Finish setup before starting Selk.";
inline constexpr std::string_view kRungText = "rung must be 1, 2 or 3";
inline constexpr std::string_view kManualTestReason = "Manual test from the Vantle's Diagnostics drawer.";

// The status object of the runtime now. Fails only when the record cannot be written.
[[nodiscard]] base::Result<base::json::Value> monitor_status_value(vantle::Vantle& v);

// The answer of `monitor_current_frame`: {enabled, available: false, feature_compiled: false}
// without a kept frame or with the preview off, else the frame's time, age, state and its JPEG's
// Base64 (the "data:image/jpeg;base64," prefix removed when present).
base::json::Value current_frame_value(bool enabled, const std::optional<base::json::Value>& frame,
                                      std::int64_t now_ms);

// The test intervention of `rung` (1 nudge, 2 cover, 3 a lock for 15 s from `now_ms`) with
// `reason` or the default reason; any other rung: "rung must be 1, 2 or 3".
[[nodiscard]] base::Result<vantle::Intervention> test_intervention(std::uint64_t rung,
                                                                   const std::optional<std::string>& reason,
                                                                   std::int64_t now_ms);

// Sets the bodies of the nine monitor commands and of `enforcement_test` and `enforcement_release`.
void add_monitor_commands(CommandBodies& bodies, std::shared_ptr<Shell> shell);

}  // namespace selk::app
