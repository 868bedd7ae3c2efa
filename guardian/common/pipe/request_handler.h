// `handle_request`: carries out one decoded request of the app (or of the guardian's own console
// commands) against the locked state, at the request's one time, and answers with exactly one
// reply. It never fails: every refusal is an `error` reply with its code word.
//
// Served: hello, heartbeat (its answer and the settings check), status, the six gate requests,
// get_settings and lockdown (lockdown_runtime.h). The others (apply_protection, set_seat,
// planned_stop, shield, unshield, uninstall, propose_settings) answer "internal", "{kind} is not
// available in this build yet", which changes nothing.
//
// Thread: with the state's lock held (the pipe session holds it for the whole turn).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "guardian/common/pipe/message_codec.h"
#include "guardian/common/state/guardian_state.h"

namespace selk::guardian {

GuardianToApp handle_request(GuardianState& state, const AppToGuardian& request, int64_t now_ms);

// An `error` reply.
GuardianToApp error_reply(std::string_view code, std::string_view message);

// The approved copy of the settings as the `settings` reply carries it.
GuardianToApp settings_reply(const GuardianState& state);

// A peer's text as it may enter a log line: control characters as \n, \r, \t or \u00XX, so that no
// peer can start a line of its own.
std::string log_safe(std::string_view text);

}  // namespace selk::guardian
