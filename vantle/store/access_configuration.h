// Applying a gate configuration (new access settings, password, pass-sentence) to the stored
// settings record.
//
// The configuration is a JSON object; three keys are read, each optional: `settings` (the whole new
// `AccessSettings`, read whenever the key is present, null included), `password` (a string; empty
// removes the stored password) and `sentence` (a string; one that keeps no word once normalised
// removes the stored pass-sentence). A `password` or `sentence` that is not a string is ignored, and
// so are all other keys.
//
// New access settings are tidied before they are stored: schedules outside weekday -1..6, hour 0..23,
// minute 0..59 or duration 1..1440 are dropped and at most the first 20 kept; a delay of 0 becomes
// 120 and one above 43200 becomes 43200; a window of 0 becomes 5 and one above 1440 becomes 1440.
// Then one way in is kept: unless a stored pass-sentence is on, delayed access is on, or scheduled
// access is on with a schedule, the password method is turned on.
//
// Every change is made on the loaded record and saved through the store's one update step; on any
// failure nothing is saved. The secrets are hashed before the store is locked (each hash takes about
// 0.15 s). Call from the thread of the command that reconfigures the gate.
#pragma once

#include "base/json.h"
#include "base/result.h"
#include "vantle/config/vantle_config.h"
#include "vantle/store/vantle_config_store.h"

namespace selk::vantle {

// The local gate's configuration. Fails with "access settings: " and the reading error when
// `settings` does not read, with "pass-sentence must be at least 4 words" when the normalised
// sentence has one to three words, with the hashing error, or with the store's save error. Returns
// the record as saved.
[[nodiscard]] base::Result<VantleConfig> configure_access(VantleConfigStore& store,
                                                          const base::json::Value& config);

// The mirror of a configuration the guardian already accepted: as `configure_access`, except that
// unreadable `settings` are ignored (the access settings stay and the other keys still apply) and a
// pass-sentence of any number of words is stored.
[[nodiscard]] base::Result<VantleConfig> configure_access_from_gate(VantleConfigStore& store,
                                                                    const base::json::Value& config);

}  // namespace selk::vantle
