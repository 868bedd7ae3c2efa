// The bodies of the two household commands: cloud_status (the pairing, the household policy in
// force and how the last sync went, flattened into ten keys) and cloud_sync_now (one sync with the
// policy fetch, then the tray, whatever the outcome). Before the runtime is open both fail with
// "the Vantle is not open yet" and the tray is left alone.
//
// The bodies run on the command tasks; any thread.
#pragma once

#include "app/command_context.h"
#include "app/command_handler.h"

namespace selk::app {

// The cloud_status answer from the runtime's household status: `paired`, `garden_name`, `seat_id`,
// `policy_version`, `policy_applied_at_ms`, `allow_local_pause` (false without a policy),
// `profile_name`, `last_sync_ms`, `last_error`, `revoked_at_ms`; a missing key is null.
base::json::Value flat_cloud_status(const base::json::Value& runtime_status);

void add_household_commands(CommandBodies& bodies, const CommandContext& context);

}  // namespace selk::app
