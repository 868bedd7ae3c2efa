// The gate's configuration request: the person's access settings and secrets, kept within fixed
// limits, hashed, checked for whether they loosen the gate (and so need a ticket for
// "gate_configure"), repaired so that a stored secret always keeps a way in, and stored.
//
// Refusals (base::Error code word, then the sentence):
//   "bad_config"     "gate settings: {the JSON reader's message}"
//   "managed"        "this device is managed by your household: change it in the Selk portal"
//   "weak_sentence"  "a pass-sentence needs at least 4 words"
//   the ticket refusals of gate_ticket.h, when the change loosens the gate
//   "internal"       the hashing error's text
// Secrets are hashed and forgotten: never logged, and the plain password never stored.
//
// Thread: with the guardian state's lock held for the whole request, the scrypt hashing included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/codec.h"
#include "base/json.h"
#include "base/result.h"
#include "guardian/common/gate/gate.h"
#include "vantle/config/access_settings.h"
#include "vantle/config/pass_sentence.h"
#include "vantle/config/password_record.h"
#include "vantle/records/gate_config_input.h"

namespace selk::guardian {

// The `config` of the request is the pipe's record (one description for both programs).
using vantle::GateConfigInput;

using vantle::kMinSentenceWords;  // vantle/config/pass_sentence.h
// The access settings' limits are the app's and the guardian's alike (vantle/config/access_settings.h:
// limit_access_settings, kMaxSchedules).

// The configuration on the gate alone (no write): checks, the loosening rule (redeeming `ticket`
// for "gate_configure" when the change loosens a gate that requires tickets), hashing, the method
// repair, and the store. A refusal leaves the settings and secrets as they were (a redemption's
// pruning of `spent` stays).
base::Status reconfigure_gate(GateFile& gate, const GateConfigInput& input,
                              const std::optional<GateTicket>& ticket, int64_t now_ms);

// The request: `config` read as a GateConfigInput ("bad_config": nothing changed or written), then
// reconfigure_gate on a copy of the gate, kept with save_gate_change (a refusal keeps only the
// pruning of `spent`, and answers its refusal). A configuration that cannot be saved is answered
// with the save's "internal" error and the gate stays as it was. Answers the GateState at now.
base::Result<GateState> gate_configure(GuardianState& state, const base::json::Value& config,
                                       const std::optional<GateTicket>& ticket, int64_t now_ms);

}  // namespace selk::guardian
