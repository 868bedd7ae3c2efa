// The bodies of the seven access commands: access_status, access_unlock, access_lock,
// access_request_delay, access_cancel_delay, access_settings_set and access_sentence_set.
//
// Every one takes the runtime's gate (copied under the runtime's lock, which is let go at once),
// runs its one gate operation, drops what it returns, and answers the runtime's access status, so
// the page redraws its gate view from each answer. A refusal is the gate's sentence, word for word,
// and nothing else happens. Only an unlock and a lock refresh the tray. The unlock's action is
// "session" (the ticket is dropped: later loosenings get their own from the open gate), its secret
// empty when none is given; the configure commands send no ticket (the gate decides) and the
// pass-sentence as typed. Before the runtime is open every one fails with "the Vantle is not open
// yet".
//
// The bodies run on the command tasks; any thread.
#pragma once

#include "app/command_context.h"
#include "app/command_handler.h"

namespace selk::app {

void add_access_commands(CommandBodies& bodies, const CommandContext& context);

}  // namespace selk::app
