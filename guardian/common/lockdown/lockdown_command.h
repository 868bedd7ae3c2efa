// The `lockdown` console command: `lockdown [plan|apply|audit|break-glass|rotate] [--dry-run]
// [--facts FILE] [--root DIR] [--ticket TICKET]`. Previews (the step "plan", or any step with
// --dry-run) are computed here from the facts of a --facts file (a Facts JSON object, every key
// optional), or without one from the facts collect_lockdown_facts finds (its PowerShell script
// runs, since it only reads), and change nothing: the plan's listing, then its rehearsal with every secret
// "x"
// ("# dry run, in order ({outcome}):" and the recorded lines). "audit --dry-run" lists the audit
// checks. apply, audit and break-glass without --dry-run ask the running guardian over its pipe
// (180 s), break-glass with its --ticket; the report's items print as "ok  {id}" or "FAIL {id}",
// with " — {detail}" when there is one, and a failed item fails the command with "lockdown did not
// complete".
//
// With --root, the guardian asked is the one whose pipe name DIR/pipe-name.txt gives (a
// development run); otherwise the installed service's (or SELK_GUARDIAN_ENDPOINT's).
//
// Thread: the command's own (the console's main thread).
#pragma once

#include <functional>
#include <optional>
#include <ostream>

#include "base/result.h"
#include "guardian/common/cli.h"
#include "vantle/records/guardian_to_app.h"
#include "vantle/records/protection_report.h"

namespace selk::guardian {

// Sends one lockdown request (step as the pipe takes it, no password, the ticket) and gives the
// report, or the pipe client's sentence.
using LockdownAsk = std::function<base::Result<vantle::ProtectionReport>(
    const std::string& step, const std::optional<vantle::GateTicket>& ticket)>;

// The command. Output goes to `out`; a failure is returned (the command line prints it).
// `ask` stands in for the pipe (tests); empty: the guardian's pipe.
[[nodiscard]] base::Status lockdown_command(const CliArgs& args, std::ostream& out,
                                            const LockdownAsk& ask = {});

}  // namespace selk::guardian
