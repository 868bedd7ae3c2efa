// `handle_request`: carries out one decoded request of the app (or of the guardian's own console
// commands) against the locked state, at the request's one time, and answers with exactly one
// reply. It never fails: every refusal is an `error` reply with its code word.
//
// hello ("cli:" clients are the guardian's own console commands and are not recorded as the app),
// heartbeat (the app back from an absence as `app_relaunched`, the watchdog's cover lifted, a
// planned stop ended, the blind hold after its grace, the settings check with one `files_modified`
// per distinct differing hash), status, the requests of protection_requests.h and
// settings_requests.h, and the gate requests of gate.h and gate_config.h.
//
// Thread: with the state's lock held (the pipe session holds it for the whole turn).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "guardian/common/pipe/message_codec.h"
#include "guardian/common/state/guardian_state.h"

namespace selk::guardian {

// The request's texts and records move into the state where they are kept.
GuardianToApp handle_request(GuardianState& state, AppToGuardian request, int64_t now_ms);

// The cover asked for while the app reports that it cannot see the screen.
inline constexpr std::string_view kBlindHoldText =
    "Selk can't see the screen. Turn Screen Recording and Accessibility back on for Selk Vantle to continue.";

// An `error` reply.
GuardianToApp error_reply(std::string_view code, std::string_view message);

// The approved copy of the settings as the `settings` reply carries it.
GuardianToApp settings_reply(const GuardianState& state);

}  // namespace selk::guardian
