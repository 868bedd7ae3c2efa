// The settings view: what the front end receives instead of the settings record. The secrets are
// left out (the API keys become empty texts with a flag `has_api_key`; the password and
// pass-sentence records and the pass-sentence text become the flags `has_password` and
// `has_sentence`; the seat's device token is dropped), and the answers the front end needs are
// worked out: the decider's effective model, whether it is usable (`configured`) and whether its
// calls go through the household (`relayed`), whether the PC is paired, who governs the settings,
// the settings hash and whether any judge is usable.
//
// Pure; any thread.
#pragma once

#include "base/json.h"
#include "vantle/config/vantle_config.h"

namespace selk::vantle {

// One object, always with the same 25 keys: `version`, `setup_complete`, `intention`, `strictness`,
// `decider`, `llm`, `llm_mode`, `cadence`, `ladder`, `allow_message`, `capture_keystrokes`, `sites`,
// `protection`, `data_collection`, `a11y_text`, `a11y_live`, `battery_saver`, `has_password`,
// `has_sentence`, `access`, `governance` ("cloud" when paired, else "self"), `cloud_policy`, `seat`,
// `settings_hash` and `judge_configured`; an absent `llm`, `cloud_policy` or `seat` is null.
// `decider` holds `provider`, `model` (effective), `endpoint`, `send_screenshot`, `has_api_key`,
// `api_key` (always empty), `configured` and `relayed`; `llm` is the section's own JSON value with
// `api_key` empty and `has_api_key` added; `seat` holds `convex_url`, `seat_id`, `garden_name` and
// `paired`. Never fails.
base::json::Value vantle_config_view(const VantleConfig& config);

}  // namespace selk::vantle
