// propose_settings: the app offers a new copy of the governed settings for the guardian to approve.
//
// - No approved copy yet: on a gate that checks no tickets the first offer is stored as it is; on
//   one that does (configured with a method, or household-governed) the offer is judged by the
//   rules below against the governed settings' defaults as if they were the approved copy.
// - A household proposal ("source" "cloud") is not believed on the app's word: it passes only when
//   the guardian can vouch for it: the gate is household-governed, the household document its own
//   seat round last fetched has the proposal's "policy_version", and the proposal read as governed
//   settings is what that document makes of the approved copy. Then an older or equal version than
//   the approved copy's is "stale" ("an older household policy than the one in force"), a newer
//   one is stored with its version. On a governed gate, a version newer than the guardian has
//   fetched asks for a seat round and answers "managed", "the guardian checks household policy {n}
//   with the household first; offer it again in a moment". Any other household proposal is judged
//   as the app's own, so a forged one never loosens without a ticket.
// - The app's own: equal to the approved copy by the settings hash, nothing changes; else a
//   loosening (GovernedSettings::is_loosening when both read as governed settings, else
//   settings_keys_loosen) needs a "settings" ticket; what does not loosen is stored.
// The reply is the approved copy (settings_reply), or an error; a copy that cannot be saved is not
// approved, and the save's "internal" error is the answer.
//
// Thread: with the state's lock held, like handle_request.
#pragma once

#include <cstdint>

#include "base/json.h"
#include "guardian/common/pipe/message_codec.h"
#include "guardian/common/state/guardian_state.h"

namespace selk::guardian {

GuardianToApp propose_settings_request(GuardianState& state, vantle::ProposeSettingsRequest request,
                                       int64_t now_ms);

// Whether `proposed` loosens `approved` when they are judged key by key (settings that do not
// read as governed settings): a value that is not an object loosens; else each key of either side,
// in ascending byte order, whose value differs must be "source", "policy_version" or
// "settings_version" (free), "firmness" (numbers, not smaller), "strictness" (levels, not lower)
// or "protection" (a policy where none was, or one that does not loosen the approved one); the
// first other difference loosens. Pure.
bool settings_keys_loosen(const base::json::Value& approved, const base::json::Value& proposed);

}  // namespace selk::guardian
