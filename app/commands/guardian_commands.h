// The commands that reach the guardian for Lockdown and answer for the watchdog: `lockdown_status`,
// `lockdown_apply`, `lockdown_off` (the access gate's "break_glass" ticket first), and
// `watchdog_status`, `watchdog_install`, `watchdog_uninstall` (on Windows the guardian service is
// the watchdog: these report whether the guardian link exists and guard the removal with the gate),
// and `vantle_uninstall`.
//
// `vantle_uninstall` takes the gate's "uninstall" ticket, then the first road that applies: without
// a guardian it stops the monitor; with one, it starts the uninstaller beside the app with the
// ticket (start_uninstaller) and stops the monitor; with a guardian and no uninstaller it asks the
// guardian to remove itself (8 s) and then stops the monitor. The answer is {removed: true,
// guardian, next}; any failure leaves the monitor running.
//
// The person's login password travels only in the Lockdown request: it is never logged, kept or
// echoed. The guardian link's errors pass through as its sentences.
#pragma once

#include <memory>
#include <string_view>

#include "app/command_context.h"
#include "app/command_handler.h"
#include "base/result.h"
#include "vantle/guardian_client/guardian_client.h"
#include "vantle/records/protection_report.h"
#include "vantle/runtime/vantle.h"

namespace selk::app {

inline constexpr std::string_view kLockdownNeedsGuardian =
    "Lockdown needs Selk's guardian, which the Selk installer sets up.";
inline constexpr std::string_view kRelaunchAgentMacOnly =
    "the relaunch agent is macOS-only; the guardian service keeps Selk running elsewhere";
inline constexpr std::string_view kUninstallStoppedNext =
    "Selk stopped. Move Selk Vantle to the Trash (or uninstall it) to finish.";
inline constexpr std::string_view kUninstallerStartedNext =
    "Approve the Windows prompt to finish removing Selk Vantle.";
inline constexpr std::string_view kGuardianRemovedNext =
    "Selk's protections are off and its service is removed. Finish in Settings \u2192 Apps \u2192 Selk "
    "Vantle \u2192 "
    "Uninstall.";
inline constexpr std::string_view kStepsUndone = " Nothing was changed: every step was undone.";

// The answer to an "apply" or "break_glass" report: the first failed item's detail (with the
// rolled-back sentence when the report says every step was undone), else {ok: true, steps}.
[[nodiscard]] base::Result<base::json::Value> lockdown_result(const vantle::ProtectionReport& report);

// The status object of a "status" report: {available: true, on, ready, reason, needs_password}.
base::json::Value lockdown_status_value(const vantle::ProtectionReport& report);

// Sets the bodies of the seven commands, on the context's runtime and guardian link.
void add_guardian_commands(CommandBodies& bodies, const CommandContext& context);

}  // namespace selk::app
