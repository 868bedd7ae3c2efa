// The access status: the one JSON object the front end draws its access screens from (which
// methods are on, whether the gate is open or locked out, the delayed-access request, the
// schedules, and the household that governs the PC). Keys in bytewise order; absent times null.
//
// The pass-sentence is a phrase shown word by word as the person types it, not a secret, so its
// words go out in `sentence_words`; the password and sentence hashes never do.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "base/json.h"
#include "base/local_time.h"
#include "vantle/config/vantle_config.h"
#include "vantle/records/gate_state.h"

namespace selk::vantle {

[[nodiscard]] base::json::Value access_status_json(
    const VantleConfig& config, const GateState& state, std::optional<std::int64_t> requested_at_ms,
    std::int64_t now_ms, const base::UtcOffsetFn& utc_offset = base::local_utc_offset_ms);

}  // namespace selk::vantle
