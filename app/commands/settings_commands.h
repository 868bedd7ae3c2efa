// The bodies of the six settings, seat and password commands: vantle_config_get and _set,
// vantle_seat_get and _set, vantle_password_set and vantle_password_verify.
//
// Each decides the order of its effects (the gate's permission first, then the change, then the
// event, the guardian and the tray) and passes the runtime's and the gate's refusals on word for
// word: "locked: " and "managed: " keep their meaning for the front end. Before the runtime is
// open every one fails with "the Vantle is not open yet".
//
// - vantle_seat_set refuses a seat whose backend address is neither https nor plain http to
//   exactly 127.0.0.1 or localhost ("the seat's Convex URL must be https") before the gate is
//   asked; its "pair" ticket goes on to the guardian with the seat, and a guardian that does not
//   take the seat costs one line on standard error, not the command.
// - vantle_password_set unlocks with `current` as given (trimmed only to see whether it is blank).
// - vantle_password_verify is throttled like the gate (Vantle::verify_password): after five wrong
//   answers it answers the lock-out sentence for five minutes without checking.
//
// The bodies run on the command tasks; any thread.
#pragma once

#include "app/command_context.h"
#include "app/command_handler.h"

namespace selk::app {

void add_settings_commands(CommandBodies& bodies, const CommandContext& context);

}  // namespace selk::app
