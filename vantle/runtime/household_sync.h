// The pieces of the household sync that need no runtime: when a fetched policy document is put in
// force, what the heartbeat says, and the cloud status shown to the person.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "vantle/config/seat_config.h"
#include "vantle/config/vantle_config.h"
#include "vantle/records/protection_report.h"
#include "vantle/seat/seat_sync_status.h"

namespace selk::vantle {

// The document is applied when the settings hold no applied-policy record, or one of version 0
// (none applied since pairing), or one whose version differs from the document's; so a document
// without `policyVersion` is applied at every fetch.
bool household_policy_due(const VantleConfig& config, uint64_t document_version);

// True only when the report holds an item that is on: a report of no protector, or one that says
// the guardian failed, does not tell the household the PC resists tampering.
bool tamper_resistance(const std::optional<ProtectionReport>& report);

// The app's state as the heartbeat reports it, taken from the monitor's status by the runtime.
struct HeartbeatFacts {
  bool running = false;
  bool paused = false;
  bool judge_ready = false;
  bool sighted = false;
  bool holding = false;
  bool tamper_resistance = false;
  base::json::Value permissions = base::json::Value::array();  // the monitor status's form
  std::string app_version;
};

// The arguments of "seats:heartbeat": `seatId`, `deviceToken`, `platform` "windows" and `status`
// with the facts and, from the settings, `policyVersion` (the applied record's version, null
// without one), `settingsHash` (the governed settings' hash), `protectionLevel`, `decider` (the
// decider's label) and `llmMode` ("unsure" or "off").
base::json::Value heartbeat_args(const SeatCredential& credential, const VantleConfig& config,
                                 const HeartbeatFacts& facts);

// The cloud status: `paired`, `garden_name` and `seat_id` (null without a seat or name), `policy`
// (the applied-policy record, or null), and `last_sync_ms`, `last_error`, `revoked_at_ms` from the
// sync status (null when absent).
base::json::Value cloud_status_value(const VantleConfig& config, const SeatSyncStatus& status);

}  // namespace selk::vantle
