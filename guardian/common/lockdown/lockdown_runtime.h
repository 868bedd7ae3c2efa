// Lockdown in the running guardian: the app's `lockdown` requests (status, plan, apply, audit,
// break_glass) and the duty of every start while Lockdown is on (rotate the hidden account's
// password when nobody is signed in, then audit and record what no longer holds).
//
// Answers are a `report` (version 0) or an `error`: "unknown" ("not a lockdown step: {step as a
// quoted string}"), "facts" (the facts' sentence), "refused" (the plan's refusal), "busy" ("another
// Lockdown step is under way; ask again once it has finished": an apply, audit or break glass while
// another of those runs), "internal" (the system's random source failed while drawing the plan's
// secrets: nothing ran), or the gate's own code and sentence for a break-glass ticket. A
// development platform only rehearses: plans are
// recorded and logged as "dry-run: " lines, and audit items read "not checked in a dev run".
//
// The person recorded in lockdown.json is who Lockdown was turned on for: break glass gives the
// rights back to that person and the audit checks that person, whoever is at the console now; the
// facts stand in only when the marker cannot be read.
//
// Secrets: the request's `admin_password` is never logged, kept or echoed; the vantle password and
// the recovery key reach processes only on standard input.
//
// Thread: with the state lock held (a pipe request), or the start-up thread before others exist.
// The facts script, the tool runs of a plan and the audit's checks happen with the lock let go
// (the state's run_unlocked): the plan and the secrets are taken under the lock before the tools
// run, and the outcome is logged and booked under it after.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "guardian/common/lockdown/lockdown_plan.h"
#include "guardian/common/state/guardian_state.h"
#include "vantle/records/app_to_guardian.h"

namespace selk::guardian {

inline constexpr std::string_view kSealAuditText = "only the household's recovery key opens the disk";
inline constexpr std::string_view kNotCheckedInDevRun = "not checked in a dev run";
inline constexpr std::string_view kNoRecordedPerson = "no recorded person to check";

// Held by whoever runs Lockdown or BitLocker tools with the state lock let go (a Lockdown step,
// the seat round's seal), so that two such runs never overlap. Only ever taken with try_lock while
// the state lock is held: waiting there could wait for a holder that needs the state lock back.
std::mutex& lockdown_tool_work();

// The vantle password in vantle.key, unsealed (or plain from an earlier build) and trimmed; none
// when it cannot be read or is empty.
std::optional<std::string> read_vantle_password(const std::string& state_dir);

// The person of the Lockdown marker (lockdown.json), when it reads and names a valid SID.
struct MarkedPerson {
  std::string human;
  std::string sid;
};
std::optional<MarkedPerson> read_lockdown_marker(const std::string& state_dir);

// One `lockdown` request. `executor` runs plans and checks outside a rehearsal.
vantle::GuardianToApp handle_lockdown(GuardianState& state, const vantle::LockdownRequest& request,
                                      int64_t now_ms, PlanExecutor& executor);
// The same with the system's executor.
vantle::GuardianToApp handle_lockdown(GuardianState& state, const vantle::LockdownRequest& request,
                                      int64_t now_ms);

// The start's duty: nothing in a rehearsal or with Lockdown off. With someone signed in, the log
// line "lockdown: someone is logged in; the vantle password rotates at the next boot"; otherwise
// the rotation ("lockdown rotation: {outcome}"; a failure is the tamper event admin_changed "the
// vantle password could not be rotated: {outcome}"). Then the audit: its failed checks as one
// admin_changed event "lockdown audit failed: {texts joined by "; "}", and a failed recovery-key
// check deletes bitlocker-sealed.json and sets the seal's retry time to 0.
void lockdown_boot_duty(GuardianState& state, int64_t now_ms, PlanExecutor& executor);
void lockdown_boot_duty(GuardianState& state, int64_t now_ms);

}  // namespace selk::guardian
